cmake_minimum_required(VERSION 3.25)
# Runs cpack and checks the ZIPs it makes: <NAME>.zip holds the install in the folder <NAME>
# (DLLs, both kinds of import library, headers, CMake and pkg-config files, licence notices, the
# demo) and no debug information, which <NAME>-debug.zip holds instead.
#   cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DDIR=<output folder> -DNAME=zel-sdk-<v>-win32
#         -P CheckPackage.cmake
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
function(listing zip out)
  if(NOT EXISTS "${DIR}/${zip}")
    message(FATAL_ERROR "cpack made no ${zip}:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${DIR}/${zip}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${zip} cannot be listed")
  endif()
  string(REPLACE "\n" ";" entries "${text}")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

listing(${NAME}.zip sdk)
set(missing "")
foreach(entry bin/CZelTiffFile.dll bin/CZelDisplay.dll bin/CZelDeinterlace.dll bin/ZelTiffFileJAPI.dll
              bin/libtiff.dll bin/libstdc++-6.dll bin/zel_demo.exe
              lib/CZelTiffFile.lib lib/CZelDisplay.lib lib/CZelDeinterlace.lib lib/libCZelTiffFile.dll.a
              include/zel/tiff/ZelTiffFile.h lib/cmake/ZelSDK/ZelSDKConfig.cmake lib/pkgconfig/CZelTiffFile.pc
              share/doc/ZelSDK/LICENSE share/doc/ZelSDK/third-party/libtiff-LICENSE.md)
  if(NOT "${NAME}/${entry}" IN_LIST sdk)
    string(APPEND missing " ${entry}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${NAME}.zip lacks:${missing}")
endif()
if(sdk MATCHES "[.]debug(;|$)")
  message(FATAL_ERROR "${NAME}.zip holds debug information: ${CMAKE_MATCH_0}")
endif()
listing(${NAME}-debug.zip debug)
if(NOT "${NAME}/bin/.debug/CZelTiffFile.dll.debug" IN_LIST debug)
  message(FATAL_ERROR "${NAME}-debug.zip lacks bin/.debug/CZelTiffFile.dll.debug")
endif()
list(LENGTH sdk files)
file(SIZE "${DIR}/${NAME}.zip" size)
message("${NAME}.zip: ${files} entries, ${size} bytes")
