# Fails unless the shared library exports Java_* natives and nothing else.
#   cmake -DNM=<nm> -DLIBRARY=<file> -P CheckExports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(natives 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"; absolute symbols (type A) are the version-script node names
  if(line MATCHES "^[0-9a-fA-F]+ T Java_")
    math(EXPR natives "${natives} + 1")
  elseif(NOT line MATCHES "^[0-9a-fA-F]+ A ")
    message(FATAL_ERROR "${LIBRARY} exports more than its natives: ${line}")
  endif()
endforeach()
if(natives EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports no Java_* natives")
endif()
message("${LIBRARY}: ${natives} natives, nothing else")
