# Copies a build's native libraries into the jar's folder for its platform (stripped of what
# loading them does not need, but for the system's own) and writes the loader's lists.
#   cmake -DINPUTS=<natives-inputs.cmake of the build> -P StageNatives.cmake
include(${INPUTS})

# The name the loader of the system looks a library up by: its soname on ELF systems, else the
# file's name.
function(runtime_name file out)
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND dump MATCHES "SONAME +([^\n ]+)")
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(dir "${ROOT}/zel/api/natives/${PLATFORM}")
file(REMOVE_RECURSE "${ROOT}")
file(MAKE_DIRECTORY "${dir}")

# copy_native(<file> <name> <strip>): the file into the folder under its name, with only the
# symbols that linking and loading need when <strip>.
function(copy_native file name strip)
  if(strip AND STRIP)
    execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${dir}/${name}" "${file}" COMMAND_ERROR_IS_FATAL ANY)
    if(PATCHELF)
      execute_process(COMMAND "${PATCHELF}" --set-rpath "$ORIGIN" "${dir}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  else()
    file(COPY_FILE "${file}" "${dir}/${name}")
  endif()
endfunction()

set(common_names)
# The MinGW runtime DLLs come with their debug information (libstdc++-6.dll of x86-64: 24 MB).
foreach(file IN LISTS COMMON)
  runtime_name("${file}" name)
  copy_native("${file}" "${name}" ON)
  list(APPEND common_names "${name}")
endforeach()

set(list "# The native libraries of zel-api for ${PLATFORM}: each JNI library, then the files that\n")
string(APPEND list "# zel.api.NativeLoader loads for it, in this order (the library itself last).\n")
foreach(jni IN LISTS JNI)
  set(names ${common_names})
  foreach(file IN LISTS ${jni}_NEEDS)
    runtime_name("${file}" name)
    # The system's libraries are taken as they are, the others lose their debug information.
    if(NOT EXISTS "${dir}/${name}")
      if(file MATCHES "^/(usr/)?lib")
        copy_native("${file}" "${name}" OFF)
      else()
        copy_native("${file}" "${name}" ON)
      endif()
    endif()
    list(APPEND names "${name}")
  endforeach()
  copy_native("${${jni}_FILE}" "${${jni}_NAME}" ON)
  list(APPEND names "${${jni}_NAME}")
  list(JOIN names " " joined)
  string(APPEND list "${jni}: ${joined}\n")
endforeach()
file(WRITE "${dir}/natives.list" "${list}")
file(WRITE "${ROOT}/zel/api/natives/platforms.list"
     "# The platforms whose native libraries this jar carries.\n${PLATFORM}\n")
