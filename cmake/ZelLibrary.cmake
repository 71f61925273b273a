include(GenerateExportHeader)

# zel_set_warnings(<target>): the project's warning flags, as errors.
function(zel_set_warnings target)
  target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
endfunction()

# zel_add_library(<name> DIR <include-subdir> SOURCES ... [HEADERS ...])
#
# A shared library of the SDK: hidden symbols, one export macro <NAME>_EXPORT from the generated
# header <zel/DIR/name>Export.h, VERSION and a major-only SOVERSION, the alias Zel::<name>, and
# install rules in the ZelSDKTargets export set. Public headers live in include/zel/<DIR>/ of the
# library's folder and are named here without that prefix; everyone, the SDK's own sources
# included, writes #include <zel/<DIR>/<header>>, from the source tree while building and from
# <prefix>/include after install.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;HEADERS" ${ARGN})
  list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/include/zel/${ARG_DIR}/)
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_HEADERS})
  add_library(Zel::${name} ALIAS ${name})
  string(TOUPPER ${name} upper)
  set(export_header ${PROJECT_BINARY_DIR}/include/zel/${ARG_DIR}/${name}Export.h)
  generate_export_header(${name} BASE_NAME ${upper} EXPORT_MACRO_NAME ${upper}_EXPORT
                         EXPORT_FILE_NAME ${export_header})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_17)
  zel_set_warnings(${name})
  install(TARGETS ${name} EXPORT ZelSDKTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${ARG_HEADERS} ${export_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel/${ARG_DIR})
endfunction()

# zel_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program whose cases CTest lists one by one.
function(zel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  zel_set_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()
