# kelp_add_metered_plugin(NAME SOURCES src... [NO_PROFILE])
#
# Builds lib<NAME>.so, every source compiled with the metering pass, and lib<NAME>-unmetered.so
# from the same sources without it. Unless NO_PROFILE is given it also builds
# lib<NAME>-profile.so, the same sources through the pass's profiling form (the same charges,
# plus a record of where they go, read by `kelp profile`), which exports `__kelp_profile_read`
# besides the ABI. Both carry the toolkit's own sources (collections, accounting,
# failure guard, JSON reader, generators, the challenge records and the entry point's work),
# compiled with the author's, so that every function in the plugin is metered; only the
# metering runtime stays outside the pass. Both export exactly the plugin ABI.
#
# The same file serves kelp's own tree (brindle) and an installed kelp (find_package(kelp)):
# the caller sets KELP_PLUGIN_SOURCE_ROOT (where support/, metering/, ... lie), KELP_METERING_PASS
# (the pass target) and KELP_PLUGIN_TOOLKIT (the interface target with include dirs and C++20).
include_guard(GLOBAL)

# Sources of the toolkit, relative to KELP_PLUGIN_SOURCE_ROOT; the installed tree holds these.
set(KELP_TOOLKIT_SOURCE_GLOBS
  support/*.cpp metering/memory/*.cpp random/*.cpp challenges/*.cpp kelp-binary/src/entry_point.cpp)
# Only in the shared objects: the C++ runtime's exception entry points over the host allocator
# (in a static library they would take over the exceptions of the program that links it).
set(KELP_PLUGIN_ONLY_SOURCES kelp-binary/src/cxx_runtime.cpp)
set(KELP_RUNTIME_SOURCE_GLOB metering/runtime/*.cpp)
set(KELP_PROFILE_RUNTIME_SOURCE_GLOB metering/profile/*.cpp)

function(kelp_toolkit_sources out)
  set(sources "")
  foreach(pattern ${KELP_TOOLKIT_SOURCE_GLOBS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${KELP_PLUGIN_SOURCE_ROOT}/${pattern})
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(kelp_add_metered_plugin name)
  cmake_parse_arguments(ARG "NO_PROFILE" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): no SOURCES given")
  endif()
  # A plugin that claims to be metered and is not would report a budget it never checks.
  if(NOT TARGET ${KELP_METERING_PASS})
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): the metering pass ${KELP_METERING_PASS} is missing")
  endif()
  set(root ${KELP_PLUGIN_SOURCE_ROOT})
  kelp_toolkit_sources(toolkit_sources)
  list(TRANSFORM KELP_PLUGIN_ONLY_SOURCES PREPEND ${root}/ OUTPUT_VARIABLE plugin_only_sources)

  # The runtime: compiled once per project, without the pass (it is what the inserted code calls).
  if(NOT TARGET kelp_metering_runtime)
    file(GLOB runtime_sources CONFIGURE_DEPENDS ${root}/${KELP_RUNTIME_SOURCE_GLOB})
    add_library(kelp_metering_runtime OBJECT ${runtime_sources})
    kelp_plugin_object_settings(kelp_metering_runtime)
  endif()
  set(variants metered unmetered)
  if(NOT ARG_NO_PROFILE)
    list(APPEND variants profile)
    if(NOT TARGET kelp_profile_runtime)
      file(GLOB profile_runtime_sources CONFIGURE_DEPENDS ${root}/${KELP_PROFILE_RUNTIME_SOURCE_GLOB})
      add_library(kelp_profile_runtime OBJECT ${profile_runtime_sources})
      kelp_plugin_object_settings(kelp_profile_runtime)
    endif()
  endif()

  get_target_property(pass_imported ${KELP_METERING_PASS} IMPORTED)
  foreach(variant ${variants})
    if(variant STREQUAL metered)
      set(target ${name})
    else()
      set(target ${name}-${variant})
    endif()
    add_library(${target}_objects OBJECT ${ARG_SOURCES} ${toolkit_sources} ${plugin_only_sources})
    kelp_plugin_object_settings(${target}_objects)
    if(NOT variant STREQUAL unmetered)
      target_compile_options(${target}_objects PRIVATE -fpass-plugin=$<TARGET_FILE:${KELP_METERING_PASS}>)
      if(variant STREQUAL profile)
        # -fplugin= loads the pass before the -mllvm options are read, so its option is known.
        target_compile_options(${target}_objects PRIVATE -fplugin=$<TARGET_FILE:${KELP_METERING_PASS}>
          "SHELL:-mllvm -kelp-metering-profile")
      endif()
      if(pass_imported)
        # An installed pass: a reinstalled one recompiles the metered objects.
        get_target_property(pass_file ${KELP_METERING_PASS} LOCATION)
        target_compile_options(${target}_objects PRIVATE "SHELL:-Xclang -fdepfile-entry=${pass_file}")
      else()
        # The compiler loads the pass, so the pass must be linked before any object compiles
        # (a target-level dependency only orders the compilations): a stamp, touched after
        # each link of the pass, is a source of the objects. The stamp also joins each object's
        # dependency file, so a changed pass recompiles the metered objects; Ninja matches
        # dependency paths by their text, hence the path relative to its working directory.
        set(pass_ready ${CMAKE_CURRENT_BINARY_DIR}/${target}_metering_pass.stamp)
        add_custom_command(OUTPUT ${pass_ready} COMMAND ${CMAKE_COMMAND} -E touch ${pass_ready}
          DEPENDS ${KELP_METERING_PASS})
        target_sources(${target}_objects PRIVATE ${pass_ready})
        set(pass_ready_entry ${pass_ready})
        if(CMAKE_GENERATOR MATCHES "Ninja")
          file(RELATIVE_PATH pass_ready_entry ${CMAKE_BINARY_DIR} ${pass_ready})
        endif()
        target_compile_options(${target}_objects PRIVATE "SHELL:-Xclang -fdepfile-entry=${pass_ready_entry}")
      endif()
    endif()
    set(exports ${root}/kelp-binary/exports.map)
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects> $<TARGET_OBJECTS:kelp_metering_runtime>)
    if(variant STREQUAL profile)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:kelp_profile_runtime>)
      set(exports ${root}/metering/profile/exports.map)
    endif()
    target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,-z,now
      # The plugin binds to its own definitions even if the host exports same-named symbols.
      -Wl,-Bsymbolic)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
  endforeach()
endfunction()

# What every object of a plugin is compiled with: position-independent (the runtime's
# initial-exec TLS is reached from a shared object), hidden (only the ABI is exported), the
# toolkit's include dirs and C++20, and source paths in failure reports relative to the tree
# they come from, so a report names kelp-binary/src/entry_point.cpp in any author's plugin.
function(kelp_plugin_object_settings target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE ${KELP_PLUGIN_TOOLKIT})
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
    -ffile-prefix-map=${KELP_PLUGIN_SOURCE_ROOT}/= -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
endfunction()
