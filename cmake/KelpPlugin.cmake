# kelp_add_metered_plugin(NAME SOURCES src...)
#
# Builds lib<NAME>.so, every source compiled with the metering pass, plus the metering
# runtime (unmetered), exporting exactly the plugin ABI; and lib<NAME>-unmetered.so from the
# same sources without the pass, for debugging and overhead measurements.
set(KELP_PLUGIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kelp_add_metered_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(root ${KELP_PLUGIN_CMAKE_DIR}/..)
  file(GLOB runtime_sources ${root}/metering/runtime/*.cpp)
  foreach(variant metered unmetered)
    if(variant STREQUAL metered)
      set(target ${name})
    else()
      set(target ${name}-unmetered)
    endif()
    add_library(${target}_objects OBJECT ${ARG_SOURCES})
    target_compile_options(${target}_objects PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    if(variant STREQUAL metered AND TARGET kelp_metering_pass)
      target_compile_options(${target}_objects PRIVATE -fpass-plugin=$<TARGET_FILE:kelp_metering_pass>)
      add_dependencies(${target}_objects kelp_metering_pass)
    endif()
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects> ${runtime_sources})
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    target_link_options(${target} PRIVATE -Wl,--version-script=${root}/kelp-binary/exports.map -Wl,-z,now
      # The plugin binds to its own definitions even if the host exports same-named symbols.
      -Wl,-Bsymbolic)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${root}/kelp-binary/exports.map)
  endforeach()
endfunction()
