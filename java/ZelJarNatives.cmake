# zel-api.jar: the classes of zel-api-classes.jar with the native libraries of this build's
# platform under zel/api/natives/<platform>/, beside the list natives.list that tells the loader
# (zel.api.NativeLoader) which files each JNI library needs, in load order, and the list
# zel/api/natives/platforms.list of the platforms the jar carries. A jar that carries several
# platforms is put together from the single-platform jars of their builds by java/bundle.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZEL_NATIVES_PLATFORM windows-x86_64)
  else()
    set(ZEL_NATIVES_PLATFORM windows-x86)
  endif()
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" zel_os)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zel_arch)
  if(zel_arch MATCHES "^(amd64|x86_64|x86-64)$")
    set(zel_arch x86_64)
  elseif(zel_arch MATCHES "^(x86|i[3-6]86)$")
    set(zel_arch x86)
  endif()
  set(ZEL_NATIVES_PLATFORM ${zel_os}-${zel_arch})
endif()
set(ZEL_NATIVES_PLATFORM ${ZEL_NATIVES_PLATFORM} PARENT_SCOPE)

# Loaded before every JNI library: the MinGW runtime DLLs, each after those it imports
# (libgcc imports winpthread, libstdc++ both).
set(zel_common)
if(MINGW)
  foreach(pattern "libwinpthread" "libgcc" "libstdc")
    foreach(dll IN LISTS ZEL_WINDOWS_RUNTIME_DLLS)
      get_filename_component(dll_name ${dll} NAME)
      if(dll_name MATCHES "^${pattern}")
        list(APPEND zel_common ${dll})
      endif()
    endforeach()
  endforeach()
endif()

set(zel_natives_root ${CMAKE_CURRENT_BINARY_DIR}/natives)
set(zel_stage_inputs "set(PLATFORM ${ZEL_NATIVES_PLATFORM})\nset(ROOT ${zel_natives_root})\n")
# The Linux copies get the search path of the installed libraries, $ORIGIN, instead of the build
# tree's folders (patchelf, when found).
set(zel_patchelf "")
if(NOT WIN32)
  find_program(ZEL_PATCHELF patchelf)
  if(ZEL_PATCHELF)
    set(zel_patchelf ${ZEL_PATCHELF})
  else()
    message(STATUS "patchelf not found: the jar's Linux libraries keep the build tree's search path")
  endif()
endif()
string(APPEND zel_stage_inputs "set(OBJDUMP ${CMAKE_OBJDUMP})\nset(STRIP ${CMAKE_STRIP})\nset(PATCHELF \"${zel_patchelf}\")\n"
              "set(COMMON \"${zel_common}\")\n")
get_property(zel_jni GLOBAL PROPERTY ZEL_JNI_LIBRARIES)
set(zel_stage_depends)
foreach(jni IN LISTS zel_jni)
  get_property(sdk GLOBAL PROPERTY ZEL_JNI_${jni}_SDK_LIBRARY)
  get_property(bundle GLOBAL PROPERTY ZEL_JNI_${jni}_BUNDLE)
  string(APPEND zel_stage_inputs "list(APPEND JNI ${jni})\n"
                "set(${jni}_FILE \"$<TARGET_FILE:${jni}>\")\n"
                "set(${jni}_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}${jni}${CMAKE_SHARED_LIBRARY_SUFFIX})\n"
                "set(${jni}_NEEDS \"${bundle};$<TARGET_FILE:${sdk}>\")\n")
  list(APPEND zel_stage_depends ${jni} ${sdk} ${bundle})
endforeach()
set(zel_stage_inputs_file ${CMAKE_CURRENT_BINARY_DIR}/natives-inputs.cmake)
file(GENERATE OUTPUT ${zel_stage_inputs_file} CONTENT "${zel_stage_inputs}")

set(zel_natives_stamp ${CMAKE_CURRENT_BINARY_DIR}/natives.stamp)
add_custom_command(
  OUTPUT ${zel_natives_stamp}
  COMMAND ${CMAKE_COMMAND} -DINPUTS=${zel_stage_inputs_file} -P ${CMAKE_CURRENT_SOURCE_DIR}/StageNatives.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${zel_natives_stamp}
  DEPENDS ${zel_stage_depends} ${zel_common} ${zel_stage_inputs_file} ${CMAKE_CURRENT_SOURCE_DIR}/StageNatives.cmake
  COMMENT "Native libraries of ${ZEL_NATIVES_PLATFORM} for zel-api.jar"
  VERBATIM)

get_target_property(zel_classes_jar zel-api JAR_FILE)
set(ZEL_API_JAR ${CMAKE_CURRENT_BINARY_DIR}/zel-api.jar)
set(ZEL_API_JAR ${ZEL_API_JAR} PARENT_SCOPE)
add_custom_command(
  OUTPUT ${ZEL_API_JAR}
  COMMAND ${CMAKE_COMMAND} -E copy ${zel_classes_jar} ${ZEL_API_JAR}.tmp
  COMMAND ${Java_JAR_EXECUTABLE} uf ${ZEL_API_JAR}.tmp -C ${zel_natives_root} zel
  COMMAND ${CMAKE_COMMAND} -E rename ${ZEL_API_JAR}.tmp ${ZEL_API_JAR}
  DEPENDS zel-api ${zel_classes_jar} ${zel_natives_stamp}
  COMMENT "zel-api.jar with the native libraries of ${ZEL_NATIVES_PLATFORM}"
  VERBATIM)
add_custom_target(zel-api-jar ALL DEPENDS ${ZEL_API_JAR})
install(FILES ${ZEL_API_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
