# The MinGW-w64 build of Windows (the windows-i686 and windows-x86_64 presets: Debian's cross
# compilers, tests under Wine). A Visual C++ build does not come here; it takes cmake/ZelMsvc.cmake.
#
# - libtiff is cross-built from Debian's source package by scripts/build-libtiff-mingw.sh, once
#   per build tree, into _deps/libtiff (ZEL_BUILD_LIBTIFF; off, find_package(TIFF) finds the
#   user's own, for example MSYS2's).
# - Every program and DLL goes to one folder, bin/, with the MinGW runtime DLLs and libtiff.dll
#   beside them, so that Windows' loader finds them all there; the same DLLs are installed.
# - DLLs carry no "lib" prefix (System.loadLibrary("ZelTiffFileJAPI") asks for
#   ZelTiffFileJAPI.dll); 32-bit programs are large-address-aware, so a 32-bit process has nearly
#   2 GiB of address space in one block for a large frame.
# - Each DLL and program carries a version resource and keeps its debug information in a file of
#   its own (<name>.debug, installed in .debug/ beside it); the SDK's DLLs also get an import
#   library for Visual C++ (<name>.lib), made from their exports (see zel_windows_binary).
# - When cross-compiling, CTest runs the programs through Wine (CMAKE_CROSSCOMPILING_EMULATOR) in
#   a private prefix inside the build tree (a 64-bit one for the 64-bit build); GoogleTest
#   programs are listed at test time.
if(NOT MINGW)
  return()
endif()

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEL_WINDOWS_64 ON)
  set(ZEL_WINEARCH win64)
else()
  set(ZEL_WINDOWS_64 OFF)
  set(ZEL_WINEARCH win32)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--large-address-aware")
endif()

# The target's triplet: the toolchain's, or what the compiler says it is.
if(NOT ZEL_MINGW_TRIPLE)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine OUTPUT_VARIABLE ZEL_MINGW_TRIPLE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# ---- libtiff -------------------------------------------------------------------------------------
# On by default when cross-compiling on Linux, unless a libtiff of the user's own is given.
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX
   AND (NOT DEFINED TIFF_LIBRARY OR TIFF_LIBRARY STREQUAL "${PROJECT_BINARY_DIR}/_deps/libtiff/lib/libtiff.dll.a"))
  set(zel_build_libtiff_default ON)
else()
  set(zel_build_libtiff_default OFF)
endif()
option(ZEL_BUILD_LIBTIFF "Cross-build libtiff for Windows from Debian's source package" ${zel_build_libtiff_default})
set(ZEL_LIBTIFF_LICENSE "")
if(ZEL_BUILD_LIBTIFF)
  set(ZEL_LIBTIFF_PREFIX ${PROJECT_BINARY_DIR}/_deps/libtiff)
  set(ZEL_LIBTIFF_LICENSE ${ZEL_LIBTIFF_PREFIX}/share/doc/libtiff/LICENSE.md)
  if(NOT EXISTS ${ZEL_LIBTIFF_PREFIX}/lib/libtiff.dll.a OR NOT EXISTS ${ZEL_LIBTIFF_LICENSE})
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
  set(TIFF_INCLUDE_DIR ${ZEL_LIBTIFF_PREFIX}/include CACHE PATH "libtiff for Windows")
  set(TIFF_LIBRARY ${ZEL_LIBTIFF_PREFIX}/lib/libtiff.dll.a CACHE FILEPATH "libtiff for Windows")
  set(zel_libtiff_dlls ${ZEL_LIBTIFF_PREFIX}/bin/libtiff.dll)
else()
  # The user's libtiff: its DLL is looked for in the bin folder beside its import library.
  find_package(TIFF REQUIRED)
  get_filename_component(zel_tiff_lib_dir "${TIFF_LIBRARY}" DIRECTORY)
  file(GLOB zel_libtiff_dlls "${zel_tiff_lib_dir}/../bin/libtiff*.dll")
  if(NOT zel_libtiff_dlls)
    message(WARNING "No libtiff DLL found in ${zel_tiff_lib_dir}/../bin: the install folder will lack it")
  endif()
endif()

# ---- runtime DLLs ----------------------------------------------------------------------------
# libstdc++ and libgcc stay DLLs: a statically linked libgcc breaks exceptions thrown from one of
# our DLLs into another module. 32-bit x86 unwinds with DWARF tables, x86-64 with SEH.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(zel_libgcc_dll libgcc_s_seh-1.dll)
else()
  set(zel_libgcc_dll libgcc_s_dw2-1.dll)
endif()
set(ZEL_WINDOWS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll ${zel_libgcc_dll} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found")
  endif()
  list(APPEND ZEL_WINDOWS_RUNTIME_DLLS ${path})
endforeach()

# The runtime's licence notices: Debian's copyright files of the packages that hold the DLLs
# (GCC's runtime libraries, mingw-w64's winpthreads, and zlib, which is linked into libtiff.dll).
set(ZEL_THIRD_PARTY_NOTICES)
if(ZEL_LIBTIFF_LICENSE)
  list(APPEND ZEL_THIRD_PARTY_NOTICES "${ZEL_LIBTIFF_LICENSE}=libtiff-LICENSE.md")
endif()
find_program(ZEL_DPKG_QUERY dpkg-query)
set(zel_notice_files ${ZEL_WINDOWS_RUNTIME_DLLS})
if(ZEL_BUILD_LIBTIFF)
  list(APPEND zel_notice_files /usr/${ZEL_MINGW_TRIPLE}/lib/libz.a)
endif()
foreach(file IN LISTS zel_notice_files)
  set(package "")
  if(ZEL_DPKG_QUERY)
    get_filename_component(real "${file}" REALPATH)
    execute_process(COMMAND ${ZEL_DPKG_QUERY} -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ":.*" "" package "${owner}")
  endif()
  if(package AND EXISTS /usr/share/doc/${package}/copyright)
    list(APPEND ZEL_THIRD_PARTY_NOTICES "/usr/share/doc/${package}/copyright=${package}-copyright.txt")
  else()
    get_filename_component(name "${file}" NAME)
    message(WARNING "The licence notice of ${name} was not found: install it with the SDK by hand")
  endif()
endforeach()
list(REMOVE_DUPLICATES ZEL_THIRD_PARTY_NOTICES)
foreach(entry IN LISTS ZEL_THIRD_PARTY_NOTICES)
  string(REGEX MATCH "^[^=]+" source "${entry}")
  string(REGEX REPLACE "^[^=]+=" "" name "${entry}")
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_DOCDIR}/third-party RENAME ${name})
endforeach()

# Copied into bin/ of the build tree, stripped (Debian's DLLs carry their debug information,
# libstdc++-6.dll 21 MB of it), and installed from there.
find_program(ZEL_OBJCOPY NAMES ${ZEL_MINGW_TRIPLE}-objcopy objcopy)
find_program(ZEL_STRIP NAMES ${ZEL_MINGW_TRIPLE}-strip strip)
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(zel_runtime_in_bin)
foreach(dll IN LISTS ZEL_WINDOWS_RUNTIME_DLLS zel_libtiff_dlls)
  get_filename_component(name ${dll} NAME)
  set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  if(NOT EXISTS ${copy} OR ${dll} IS_NEWER_THAN ${copy})
    file(COPY ${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    if(ZEL_STRIP)
      execute_process(COMMAND ${ZEL_STRIP} --strip-all ${copy} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ZEL_STRIP} failed on ${copy}")
      endif()
    endif()
  endif()
  list(APPEND zel_runtime_in_bin ${copy})
endforeach()
install(FILES ${zel_runtime_in_bin} DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- Visual C++ import libraries ---------------------------------------------------------------
find_program(ZEL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEL_DLLTOOL_MACHINE i386:x86-64)
else()
  set(ZEL_DLLTOOL_MACHINE i386)
endif()
if(NOT ZEL_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool not found: no import libraries for Visual C++ (<name>.lib) are made")
endif()

option(ZEL_SPLIT_DEBUG_INFO "Keep the debug information of DLLs and programs in files of their own (<name>.debug)" ON)

# zel_windows_binary(<target> [IMPORT_LIBRARY] [DEBUG_DESTINATION <dir>]): what every DLL and
# program of the SDK gets on Windows with MinGW:
# - its debug information moved into <file>.debug beside it, the file itself stripped and given a
#   debug link to it (gdb finds it beside the file or in .debug/ there); the .debug file is
#   installed in <dir>/.debug, in the component Debug;
# - with IMPORT_LIBRARY, an import library for Visual C++, <name>.lib, beside the MinGW one: the
#   linker writes the DLL's exports to <name>.def, llvm-dlltool turns the C-linkage ones into the
#   library (the C++ ones carry GCC's mangling, which Visual C++ cannot use).
function(zel_windows_binary target)
  cmake_parse_arguments(ARG "IMPORT_LIBRARY" "DEBUG_DESTINATION" "" ${ARGN})
  if(ARG_IMPORT_LIBRARY AND ZEL_LLVM_DLLTOOL)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
    target_link_options(${target} PRIVATE "LINKER:--output-def,${dir}/${target}.exports.def")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DIN=${dir}/${target}.exports.def -DOUT=${dir}/${target}.def
              -DDLL=$<TARGET_FILE_NAME:${target}> -P ${ZEL_CMAKE_MODULE_DIR}/windows/CDef.cmake
      COMMAND ${ZEL_LLVM_DLLTOOL} -m ${ZEL_DLLTOOL_MACHINE} -d ${dir}/${target}.def -D $<TARGET_FILE_NAME:${target}>
              -l ${dir}/${target}.lib
      BYPRODUCTS ${dir}/${target}.def ${dir}/${target}.lib
      COMMENT "Visual C++ import library ${target}.lib"
      VERBATIM)
    install(FILES ${dir}/${target}.lib ${dir}/${target}.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  if(ZEL_SPLIT_DEBUG_INFO AND ZEL_OBJCOPY AND ZEL_STRIP)
    set(file $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${ZEL_OBJCOPY} --only-keep-debug ${file} ${file}.debug
      COMMAND ${ZEL_STRIP} --strip-all ${file}
      COMMAND ${ZEL_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
      VERBATIM)
    if(NOT ARG_DEBUG_DESTINATION)
      set(ARG_DEBUG_DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${file}.debug DESTINATION ${ARG_DEBUG_DESTINATION}/.debug COMPONENT Debug)
  endif()
endfunction()

# ---- tests under Wine ------------------------------------------------------------------------
# One private prefix for the whole build tree. wine-run starts a program in it; the fixture
# wine.server (tests/windows) starts its wineserver before the first test and stops it after
# the last. GoogleTest programs are listed when CTest starts, through the same emulator.
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set(ZEL_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
  set(ZEL_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
  # The 64-bit build starts Wine's 64-bit loader itself (Debian keeps it in /usr/lib/wine), not
  # the wrapper wine, which starts the 32-bit loader and has it hand a 64-bit program over.
  set(ZEL_WINE wine)
  set(ZEL_WINE_LOADER_EXPORT "")
  if(ZEL_WINDOWS_64)
    find_program(ZEL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
    if(ZEL_WINE64)
      set(ZEL_WINE ${ZEL_WINE64})
      set(ZEL_WINE_LOADER_EXPORT "WINELOADER='${ZEL_WINE64}'\nexport WINELOADER")
    endif()
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.in ${ZEL_WINE_RUN} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE_RUN})
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  set(ZEL_TEST_PROPERTIES FIXTURES_REQUIRED zel_wine)
endif()

# GoogleTest built from Debian's sources with the cross compilers.
macro(zel_windows_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
