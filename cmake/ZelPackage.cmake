# The Windows ZIP: `cpack` in the build tree makes zel-sdk-<version>-win32.zip (win64 for a
# 64-bit build) holding the install in one folder of that name, and beside it
# zel-sdk-<version>-win32-debug.zip with the debug information of its DLLs and programs
# (the component Debug).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEL_PACKAGE_PLATFORM win64)
else()
  set(ZEL_PACKAGE_PLATFORM win32)
endif()
set(ZEL_PACKAGE_NAME zel-sdk-${PROJECT_VERSION}-${ZEL_PACKAGE_PLATFORM})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zel-sdk)
set(CPACK_PACKAGE_VENDOR "The Zel camera SDK developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zel camera SDK: TIFF files, the DS9 viewer and deinterlacing for camera programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME ${ZEL_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_ARCHIVE_SDK_FILE_NAME ${ZEL_PACKAGE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${ZEL_PACKAGE_NAME}-debug)
include(CPack)
cpack_add_component_group(sdk DISPLAY_NAME "Zel camera SDK")
cpack_add_component_group(debug DISPLAY_NAME "Debug information")
cpack_add_component(Unspecified GROUP sdk)
cpack_add_component(Debug GROUP debug)
