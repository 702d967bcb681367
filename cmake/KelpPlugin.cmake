# kelp_add_metered_plugin(NAME SOURCES src...)
#
# Builds lib<NAME>.so, every source compiled with the metering pass, plus the metering
# runtime (unmetered), exporting exactly the plugin ABI; and lib<NAME>-unmetered.so from the
# same sources without the pass, for debugging and overhead measurements. docs/metering.md
# shows an algorithm author how to use it.
set(KELP_PLUGIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kelp_add_metered_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): no SOURCES given")
  endif()
  set(root ${KELP_PLUGIN_CMAKE_DIR}/..)
  file(GLOB runtime_sources ${root}/metering/runtime/*.cpp)
  # A plugin that claims to be metered and is not would report a budget it never checks.
  if(NOT TARGET kelp_metering_pass)
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): the metering pass is not built (LLVM 14 development files are missing; see scripts/install-deps.sh)")
  endif()
  foreach(variant metered unmetered)
    if(variant STREQUAL metered)
      set(target ${name})
    else()
      set(target ${name}-unmetered)
    endif()
    add_library(${target}_objects OBJECT ${ARG_SOURCES})
    target_compile_options(${target}_objects PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    if(variant STREQUAL metered)
      target_compile_options(${target}_objects PRIVATE -fpass-plugin=$<TARGET_FILE:kelp_metering_pass>)
      # The compiler loads the pass, so the pass must be linked before any object compiles
      # (a target-level dependency only orders the compilations): a stamp, touched after
      # each link of the pass, is a source of the objects. The stamp also joins each object's
      # dependency file, so a changed pass recompiles the metered objects; Ninja matches
      # dependency paths by their text, hence the path relative to its working directory.
      set(pass_ready ${CMAKE_CURRENT_BINARY_DIR}/${target}_metering_pass.stamp)
      add_custom_command(OUTPUT ${pass_ready} COMMAND ${CMAKE_COMMAND} -E touch ${pass_ready}
        DEPENDS kelp_metering_pass)
      target_sources(${target}_objects PRIVATE ${pass_ready})
      set(pass_ready_entry ${pass_ready})
      if(CMAKE_GENERATOR MATCHES "Ninja")
        file(RELATIVE_PATH pass_ready_entry ${CMAKE_BINARY_DIR} ${pass_ready})
      endif()
      target_compile_options(${target}_objects PRIVATE "SHELL:-Xclang -fdepfile-entry=${pass_ready_entry}")
    endif()
    # The runtime is compiled without the pass: it is what the inserted code calls.
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects> ${runtime_sources})
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    target_link_options(${target} PRIVATE -Wl,--version-script=${root}/kelp-binary/exports.map -Wl,-z,now
      # The plugin binds to its own definitions even if the host exports same-named symbols.
      -Wl,-Bsymbolic)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${root}/kelp-binary/exports.map)
  endforeach()
endfunction()
