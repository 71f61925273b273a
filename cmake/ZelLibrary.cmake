include(GenerateExportHeader)

set(ZEL_CMAKE_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Appended to every export header: ZEL_CALL, the calling convention of the SDK's C functions. It is
# __cdecl on Windows whatever the caller's compiler default (/Gz, /Gr), and nothing elsewhere.
set(ZEL_CALL_CONTENT [=[
#ifndef ZEL_CALL
#  if defined(_WIN32)
#    define ZEL_CALL __cdecl
#  else
#    define ZEL_CALL
#  endif
#endif]=])

# zel_platform_binary(<target> DESCRIPTION <text> [IMPORT_LIBRARY] [DEBUG_DESTINATION <dir>]):
# what the platform adds to each DLL and program the SDK installs. On Windows: a version resource
# (file and product version from the project's one version, product and company name, licence);
# with MinGW also what zel_windows_binary adds (debug information in a file of its own and, with
# IMPORT_LIBRARY, the Visual C++ import library). Nothing elsewhere.
function(zel_platform_binary target)
  cmake_parse_arguments(ARG "IMPORT_LIBRARY" "DESCRIPTION;DEBUG_DESTINATION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(ZEL_RC_FILE_TYPE 0x1L)
    set(ZEL_RC_FILE_NAME ${target}.exe)
  else()
    set(ZEL_RC_FILE_TYPE 0x2L)
    set(ZEL_RC_FILE_NAME ${target}.dll)
  endif()
  set(ZEL_RC_TARGET ${target})
  set(ZEL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(ZEL_RC_COMPANY "The Zel camera SDK developers")
  set(ZEL_RC_COPYRIGHT "Copyright (c) 2026 The Zel camera SDK developers, MIT licence")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${ZEL_CMAKE_MODULE_DIR}/windows/ZelVersion.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(COMMAND zel_windows_binary)
    set(pass)
    if(ARG_IMPORT_LIBRARY)
      list(APPEND pass IMPORT_LIBRARY)
    endif()
    if(ARG_DEBUG_DESTINATION)
      list(APPEND pass DEBUG_DESTINATION ${ARG_DEBUG_DESTINATION})
    endif()
    zel_windows_binary(${target} ${pass})
  endif()
endfunction()

# zel_set_warnings(<target>): the project's warning flags, as errors when ZEL_WERROR is on.
function(zel_set_warnings target)
  target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
endfunction()

# zel_add_library(<name> DIR <include-subdir> C_NAME <prefix> DESCRIPTION <text>
#                 SOURCES ... [HEADERS ...] [PC_REQUIRES <pkg-config modules>])
#
# A shared library of the SDK: hidden symbols, one export macro <NAME>_EXPORT from the generated
# header <zel/DIR/name>Export.h, VERSION and a major-only SOVERSION, the alias Zel::<name>, and
# install rules in the ZelSDKTargets export set. Public headers live in include/zel/<DIR>/ of the
# library's folder and are named here without that prefix; everyone, the SDK's own sources
# included, writes #include <zel/<DIR>/<header>>, from the source tree while building and from
# <prefix>/include after install.
#
# Each library answers its version at run time through the C function <C_NAME>_GetVersion(),
# generated here, and installs a pkg-config file <name>.pc for builds without CMake.
#
# EXPORT_MAP names the ELF linker version script that lists what the library exports (its class
# and its C functions): hidden visibility keeps the SDK's own helpers in, and the script also
# keeps in the instantiations of the C++ library's templates, which libstdc++ declares visible.
# A DLL exports what is marked with the export macro and nothing else.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "DIR;C_NAME;DESCRIPTION;EXPORT_MAP" "SOURCES;HEADERS;PC_REQUIRES" ${ARGN})
  list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/include/zel/${ARG_DIR}/)
  string(TOUPPER ${name} upper)
  set(ZEL_LIB_NAME ${name})
  set(ZEL_LIB_DIR ${ARG_DIR})
  set(ZEL_LIB_UPPER ${upper})
  set(ZEL_LIB_C_NAME ${ARG_C_NAME})
  set(version_source ${CMAKE_CURRENT_BINARY_DIR}/${name}Version.cpp)
  configure_file(${ZEL_CMAKE_MODULE_DIR}/ZelLibraryVersion.cpp.in ${version_source} @ONLY)
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_HEADERS} ${version_source})
  add_library(Zel::${name} ALIAS ${name})
  set(export_header ${PROJECT_BINARY_DIR}/include/zel/${ARG_DIR}/${name}Export.h)
  generate_export_header(${name} BASE_NAME ${upper} EXPORT_MACRO_NAME ${upper}_EXPORT
                         EXPORT_FILE_NAME ${export_header}
                         CUSTOM_CONTENT_FROM_VARIABLE ZEL_CALL_CONTENT)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_17)
  zel_set_warnings(${name})
  if(ARG_EXPORT_MAP AND UNIX AND NOT APPLE)
    set(map ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORT_MAP})
    target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  install(TARGETS ${name} EXPORT ZelSDKTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${ARG_HEADERS} ${export_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel/${ARG_DIR})
  zel_platform_binary(${name} DESCRIPTION "${ARG_DESCRIPTION}" IMPORT_LIBRARY)

  # The .pc file finds its prefix from its own place, so an installed tree can be moved.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix /root/${pc_dir} /root)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  set(ZEL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(ZEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZEL_LIB_DESCRIPTION ${ARG_DESCRIPTION})
  list(JOIN ARG_PC_REQUIRES " " ZEL_LIB_PC_REQUIRES)
  set(ZEL_LIB_PC_REQUIRES_LINE "")
  if(ZEL_LIB_PC_REQUIRES)
    set(ZEL_LIB_PC_REQUIRES_LINE "Requires.private: ${ZEL_LIB_PC_REQUIRES}\n")
  endif()
  configure_file(${ZEL_CMAKE_MODULE_DIR}/zel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${pc_dir})
endfunction()

# zel_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program whose cases CTest lists one by one.
function(zel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  zel_set_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES}
                                                   ${ZEL_TEST_PROPERTIES})
endfunction()

# zel_skipped_test(<name> <reason>): a CTest entry that reports as skipped with its reason, for a
# test that this build cannot run (so that the reason shows where the test would have run).
function(zel_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "Skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "Skipped: " ${ARGN})
endfunction()
