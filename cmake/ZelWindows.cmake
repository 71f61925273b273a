# The Windows builds (the windows-i686 and windows-x86_64 presets: MinGW-w64 cross compilers,
# tests under Wine).
#
# - libtiff is cross-built from Debian's source package by scripts/build-libtiff-mingw.sh, once
#   per build tree, into _deps/libtiff.
# - Every program and DLL goes to one folder, bin/, with the MinGW runtime DLLs and libtiff.dll
#   beside them, so that Windows' loader finds them all there; the same DLLs are installed.
# - DLLs carry no "lib" prefix (System.loadLibrary("ZelTiffFileJAPI") asks for
#   ZelTiffFileJAPI.dll); 32-bit programs are large-address-aware, so that a 32-bit process has
#   nearly 2 GiB of address space in one block for a large frame.
# - CTest runs the programs through Wine (CMAKE_CROSSCOMPILING_EMULATOR) in a private prefix
#   inside the build tree (a 64-bit prefix for the 64-bit build); GoogleTest programs are listed
#   at test time, not at build time.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEL_WINDOWS_64 ON)
  set(ZEL_WINEARCH win64)
  set(ZEL_LIBGCC_DLL libgcc_s_seh-1.dll)
else()
  set(ZEL_WINDOWS_64 OFF)
  set(ZEL_WINEARCH win32)
  set(ZEL_LIBGCC_DLL libgcc_s_dw2-1.dll)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--large-address-aware")
endif()

# ---- libtiff -------------------------------------------------------------------------------------
set(ZEL_LIBTIFF_PREFIX ${PROJECT_BINARY_DIR}/_deps/libtiff)
if(NOT EXISTS ${ZEL_LIBTIFF_PREFIX}/lib/libtiff.dll.a)
  message(STATUS "Cross-building libtiff from Debian's source package into ${ZEL_LIBTIFF_PREFIX}")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/_deps)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-libtiff-mingw.sh ${PROJECT_BINARY_DIR}/_deps/libtiff-work
            ${ZEL_LIBTIFF_PREFIX} ${CMAKE_TOOLCHAIN_FILE} ${ZEL_MINGW_TRIPLE}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/_deps/libtiff-build.log
    ERROR_FILE ${PROJECT_BINARY_DIR}/_deps/libtiff-build.log
    RESULT_VARIABLE zel_libtiff_result)
  if(NOT zel_libtiff_result EQUAL 0)
    message(FATAL_ERROR "Building libtiff for Windows failed, see ${PROJECT_BINARY_DIR}/_deps/libtiff-build.log")
  endif()
endif()
set(TIFF_INCLUDE_DIR ${ZEL_LIBTIFF_PREFIX}/include CACHE PATH "libtiff for Windows" FORCE)
set(TIFF_LIBRARY ${ZEL_LIBTIFF_PREFIX}/lib/libtiff.dll.a CACHE FILEPATH "libtiff for Windows" FORCE)

# ---- runtime DLLs ----------------------------------------------------------------------------
# libstdc++ and libgcc stay DLLs: a statically linked libgcc breaks exceptions thrown from one of
# our DLLs into another module. Listed in the order in which they import one another, so that
# loading them one by one in this order satisfies each from those before it.
set(ZEL_WINDOWS_RUNTIME_DLLS)
foreach(dll libwinpthread-1.dll ${ZEL_LIBGCC_DLL} libstdc++-6.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found")
  endif()
  list(APPEND ZEL_WINDOWS_RUNTIME_DLLS ${path})
endforeach()
list(APPEND ZEL_WINDOWS_RUNTIME_DLLS ${ZEL_LIBTIFF_PREFIX}/bin/libtiff.dll)
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(COPY ${ZEL_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${ZEL_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- tests under Wine ------------------------------------------------------------------------
# One private prefix for the whole build tree. wine-run starts a program in it; the fixture
# wine.server (tests/windows) starts its wineserver before the first test and stops it after
# the last. GoogleTest programs are listed when CTest starts, through the same emulator.
set(ZEL_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(ZEL_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.in ${ZEL_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE_RUN})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest built from Debian's sources with the cross compilers.
macro(zel_windows_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
set(ZEL_TEST_PROPERTIES FIXTURES_REQUIRED zel_wine)
