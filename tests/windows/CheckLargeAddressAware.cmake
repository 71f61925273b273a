cmake_minimum_required(VERSION 3.25)
# Fails unless each program is marked large-address-aware, so that a 32-bit process gets the
# address space above 2 GiB where the system has it (a frame of a large sensor needs the room).
#   cmake -DOBJDUMP=<objdump> "-DPROGRAMS=<exe>;<exe>..." -P CheckLargeAddressAware.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "large address aware")
    message(FATAL_ERROR "${program} is not marked large-address-aware")
  endif()
  message("${program}: large address aware")
endforeach()
