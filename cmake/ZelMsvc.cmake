# The Visual C++ build of Windows (not built on the development machine). It keeps to what
# Visual C++ and CMake give: libtiff is the user's own, found by find_package(TIFF) (for example
# vcpkg's tiff:x86-windows), and the only flags added are Visual C++ ones.
if(NOT MSVC)
  return()
endif()

# Programs and DLLs in one folder, so that tests and examples find the SDK's DLLs beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# <windows.h> without its min and max macros, which break std::min and std::max.
add_compile_definitions(NOMINMAX)
# Sources are UTF-8; a 32-bit program may use the address space above 2 GiB.
add_compile_options($<$<OR:$<COMPILE_LANGUAGE:C>,$<COMPILE_LANGUAGE:CXX>>:/utf-8>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " /LARGEADDRESSAWARE")
endif()
