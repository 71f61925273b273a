# Runs one JVM for a test and fails when it fails or when it reports a JNI problem.
#
#   cmake -DJAVA=<java> -DARGS_FILE=<file of JVM arguments> -P RunJava.cmake
#
# The JVM runs with -Xcheck:jni (in the arguments file), which prints its findings (calls made
# with an exception pending, bad arguments, local reference overflows) as warnings without
# failing the program; this script turns any of them into a test failure.
if(NOT JAVA OR NOT ARGS_FILE)
  message(FATAL_ERROR "usage: cmake -DJAVA=<java> -DARGS_FILE=<file> -P RunJava.cmake")
endif()

execute_process(COMMAND "${JAVA}" "@${ARGS_FILE}"
                RESULT_VARIABLE status
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}")
if(err)
  message("${err}")
endif()

set(jni_problem "")
foreach(pattern "WARNING in native method" "FATAL ERROR in native method" "JNI local refs" "[Ww][Aa][Rr][Nn][^\n]*JNI")
  string(REGEX MATCH "[^\n]*${pattern}[^\n]*" hit "${out}\n${err}")
  if(hit)
    set(jni_problem "${hit}")
    break()
  endif()
endforeach()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "the JVM exited with status ${status}")
endif()
if(jni_problem)
  message(FATAL_ERROR "the JVM reported a JNI problem: ${jni_problem}")
endif()
