# Runs JarProbe.java with zel-api.jar alone on the class path, neither java.library.path nor
# LD_LIBRARY_PATH set, and a temporary folder of its own; fails unless every library of ours and
# libtiff came from one private folder the jar's copies went to, and that folder is gone once the
# VM has exited.
#   cmake -DJAVA=<java> -DJAR=<zel-api.jar> -DPROBE=<JarProbe.java> -DWORK=<folder> -P JarOnly.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tmp")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=JAVA_TOOL_OPTIONS
                        "${JAVA}" -Xcheck:jni "-Djava.io.tmpdir=${WORK}/tmp" -cp "${JAR}" "${PROBE}" "${WORK}/probe.tif"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program failed (status ${status})")
endif()
if(err MATCHES "WARNING|FATAL ERROR")
  message(FATAL_ERROR "the JVM reported a JNI problem")
endif()
foreach(line "tiff round trip ok" "deinterlace ok" "display loaded")
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing: ${line}")
  endif()
endforeach()
# One folder, zel-api-<random>, readable by its owner only.
string(REGEX MATCHALL "folder [^\n]*" folders "${out}")
list(LENGTH folders n)
if(NOT n EQUAL 1 OR NOT folders MATCHES "^folder zel-api-[^ ]+ rwx------$")
  message(FATAL_ERROR "expected one private folder zel-api-* in the temporary folder: ${folders}")
endif()
string(REGEX REPLACE "^folder ([^ ]+) .*" "\\1" folder "${folders}")
set(expected "${WORK}/tmp/${folder}")
foreach(name libtiff.so.6 libCZelTiffFile.so.1 libZelTiffFileJAPI.so libCZelDisplay.so.1 libZelDisplayJAPI.so
             libCZelDeinterlace.so.1 libZelDeinterlaceJAPI.so)
  string(REGEX MATCHALL "${name} from [^\n]*" from "${out}")
  if(NOT from STREQUAL "${name} from ${expected}")
    message(FATAL_ERROR "${name} should come from ${expected} alone, but: ${from}")
  endif()
endforeach()
string(REGEX MATCHALL "libtiff[^ ]* from [^\n]*" tiffs "${out}")
list(LENGTH tiffs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "more than one libtiff mapped: ${tiffs}")
endif()
file(GLOB left "${WORK}/tmp/*")
if(left)
  message(FATAL_ERROR "left in the temporary folder after exit: ${left}")
endif()
message("all libraries came from the jar's copy in ${folder}, removed at exit")
