# Helpers shared by the folder CMakeLists. Sources are globbed per folder so that adding a file
# needs no edit here.

# A static library of every .cpp in the folders DIRS (non-recursive); an interface library while
# they hold none. kv_glob_library(NAME DIRS d1 d2 ... LIBRARIES l1 l2 ...)
function(kv_glob_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBRARIES" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARIES})
  endif()
endfunction()

# An OpenFX plug-in: a shared module laid out as a bundle, NAME.ofx.bundle/Contents/Linux-x86-64/NAME.ofx.
function(kv_add_ofx_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".ofx" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KV_BUNDLE_DIR}/${name}.ofx.bundle/Contents/Linux-x86-64)
  # Export exactly the two OpenFX entry points; everything else, the static framework included, stays
  # local so two plug-ins in one process never bind each other.
  set(map ${PROJECT_SOURCE_DIR}/openfx/ofx_plugin.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  # Clang links its sanitizer runtimes into executables only; a sanitized module takes them from the
  # host program when it is loaded, so only an unsanitized module can insist on no undefined symbols.
  if(NOT (KV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  # Only the support layer calls the framework's registration hook, and it comes later on the link
  # line: name the hook's anchor so that its object is always linked into a framework plug-in.
  if("kv_base_openfx" IN_LIST ARG_LIBRARIES)
    target_link_options(${name} PRIVATE "LINKER:--undefined=kv_openfx_registration_anchor")
  endif()
endfunction()

# kv_add_effect(NAME), called from src/plugins/NAME: every .cpp of the folder but NAME_entry.cpp (the
# creation functions the framework binds at link time) becomes the static library kv_NAME_core, which
# the tests link; once NAME_entry.cpp exists, the plug-in bundle kv_NAME.ofx.bundle is built from it
# over that library. Every effect links kv_plugins_common, what the effects do alike.
function(kv_add_effect name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(entry ${dir}/${name}_entry.cpp)
  list(REMOVE_ITEM sources ${entry})
  if(sources)
    add_library(kv_${name}_core STATIC ${sources})
    target_include_directories(kv_${name}_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name}_core PUBLIC kv_plugins_common kv_base_openfx kv_base kv_kernel kv_util)
  else()
    add_library(kv_${name}_core INTERFACE)
    target_include_directories(kv_${name}_core INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name}_core INTERFACE kv_plugins_common kv_base_openfx kv_base kv_kernel kv_util)
  endif()
  if(EXISTS ${entry})
    kv_add_ofx_plugin(kv_${name} SOURCES ${entry} LIBRARIES kv_${name}_core kv_base_openfx)
  endif()
endfunction()
