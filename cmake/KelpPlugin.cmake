# kelp_add_metered_plugin(NAME SOURCES src... [NO_PROFILE] [BOUNDED_LOOPS])
#
# Builds lib<NAME>.so, every source compiled with the metering pass, and lib<NAME>-unmetered.so
# from the same sources without it. Unless NO_PROFILE is given it also builds
# lib<NAME>-profile.so, the same sources through the pass's profiling form (the same charges,
# plus a record of where they go, read by `kelp profile`), which exports `__kelp_profile_read`
# besides the ABI. All carry the toolkit (collections, accounting, failure guard, JSON reader,
# generators, the challenge records and the entry point's work), compiled through the same
# pass, so that every function in the plugin is metered; only the metering runtime stays
# outside the pass. All export exactly the plugin ABI.
#
# BOUNDED_LOOPS: the metered and profiling builds (the toolkit's objects with them) also check
# the budget on loop back edges, so that a loop without calls runs out of fuel within a bounded
# overshoot (docs/metering.md); the same fuel and signature, at some cost in speed.
#
# NAME is the target to configure: definitions, options, include directories and libraries
# set on it (target_compile_definitions(NAME ...) and the like) reach the compilation of every
# variant. The toolkit's own sources compile with the toolkit's include directories only, so
# no header of the author's can stand in for one of the toolkit's. Without a build type the
# project is built RelWithDebInfo: fuel is counted on the optimised code.
#
# The same file serves kelp's own tree (brindle) and an installed kelp (find_package(kelp)):
# the caller sets KELP_PLUGIN_SOURCE_ROOT (where support/, metering/, ... lie), KELP_METERING_PASS
# (the pass target) and KELP_PLUGIN_TOOLKIT (the interface target with include dirs and C++20).
include_guard(GLOBAL)

# Sources of the toolkit, relative to KELP_PLUGIN_SOURCE_ROOT; the installed tree holds these.
set(KELP_TOOLKIT_SOURCE_GLOBS
  support/*.cpp metering/memory/*.cpp random/*.cpp challenges/*.cpp kelp-binary/src/entry_point.cpp
  kelp-binary/src/hyperparameter_reader.cpp)
# Only in the shared objects: the C++ runtime's exception entry points over the host allocator
# (in a static library they would take over the exceptions of the program that links it).
set(KELP_PLUGIN_ONLY_SOURCES kelp-binary/src/cxx_runtime.cpp)
set(KELP_RUNTIME_SOURCE_GLOB metering/runtime/*.cpp)
set(KELP_PROFILE_RUNTIME_SOURCE_GLOB metering/profile/*.cpp)
set(KELP_PLUGIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kelp_toolkit_sources out)
  set(sources "")
  foreach(pattern ${KELP_TOOLKIT_SOURCE_GLOBS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${KELP_PLUGIN_SOURCE_ROOT}/${pattern})
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Without a build type a plugin would be compiled unoptimised, and would charge several times
# the fuel of the code a host runs. Set in the cache, so said once.
function(kelp_default_build_type)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    message(NOTICE "kelp: no CMAKE_BUILD_TYPE given: building RelWithDebInfo (optimised, with line information), "
      "as fuel is counted on the optimised code")
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type (set by kelp_add_metered_plugin)" FORCE)
  endif()
endfunction()

function(kelp_add_metered_plugin name)
  cmake_parse_arguments(ARG "NO_PROFILE;BOUNDED_LOOPS" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): no SOURCES given")
  endif()
  # A plugin that claims to be metered and is not would report a budget it never checks.
  if(NOT TARGET ${KELP_METERING_PASS})
    message(FATAL_ERROR "kelp_add_metered_plugin(${name}): the metering pass ${KELP_METERING_PASS} is missing")
  endif()
  kelp_default_build_type()
  set(root ${KELP_PLUGIN_SOURCE_ROOT})

  # The runtime: compiled once per project, without the pass (it is what the inserted code calls).
  if(NOT TARGET kelp_metering_runtime)
    file(GLOB runtime_sources CONFIGURE_DEPENDS ${root}/${KELP_RUNTIME_SOURCE_GLOB})
    add_library(kelp_metering_runtime OBJECT ${runtime_sources})
    kelp_toolkit_object_settings(kelp_metering_runtime)
  endif()
  set(variants metered unmetered)
  if(NOT ARG_NO_PROFILE)
    list(APPEND variants profile)
    if(NOT TARGET kelp_profile_runtime)
      file(GLOB profile_runtime_sources CONFIGURE_DEPENDS ${root}/${KELP_PROFILE_RUNTIME_SOURCE_GLOB})
      add_library(kelp_profile_runtime OBJECT ${profile_runtime_sources})
      kelp_toolkit_object_settings(kelp_profile_runtime)
    endif()
  endif()

  foreach(variant ${variants})
    if(variant STREQUAL metered)
      set(target ${name})
    else()
      set(target ${name}-${variant})
    endif()
    set(bounded "")
    if(ARG_BOUNDED_LOOPS AND NOT variant STREQUAL unmetered)
      set(bounded BOUNDED_LOOPS)
    endif()
    kelp_toolkit_objects(toolkit_objects ${variant} ${bounded})
    add_library(${target}_objects OBJECT ${ARG_SOURCES})
    kelp_plugin_object_settings(${target}_objects)
    kelp_metering_options(${target}_objects ${variant} ${bounded})
    # What the author sets on NAME reaches every variant's compilation: the objects, not the
    # shared object, compile the sources.
    target_compile_definitions(${target}_objects PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_compile_options(${target}_objects PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
    target_include_directories(${target}_objects PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_link_libraries(${target}_objects PRIVATE $<TARGET_PROPERTY:${name},LINK_LIBRARIES>)

    set(exports ${root}/kelp-binary/exports.map)
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects> $<TARGET_OBJECTS:${toolkit_objects}>
      $<TARGET_OBJECTS:kelp_metering_runtime>)
    if(NOT variant STREQUAL metered)
      target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${name},LINK_LIBRARIES>)
    endif()
    if(variant STREQUAL profile)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:kelp_profile_runtime>)
      set(exports ${root}/metering/profile/exports.map)
    endif()
    target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,-z,now
      # The plugin binds to its own definitions even if the host exports same-named symbols.
      -Wl,-Bsymbolic)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
    # The version script keeps only what the objects export: a library without entry_point or
    # help would build and then never load. It is removed, so no build leaves one behind.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh ${KELP_PLUGIN_CMAKE_DIR}/kelp-check-exports.sh "${CMAKE_NM}" $<TARGET_FILE:${target}>
      VERBATIM)
  endforeach()
endfunction()

# The toolkit's objects of one variant, compiled once per project for all its plugins; OUT
# names the object library.
function(kelp_toolkit_objects out variant)
  set(bounded ${ARGN})
  set(target kelp_toolkit_${variant}_objects)
  if(bounded)
    set(target kelp_toolkit_${variant}_bounded_objects)
  endif()
  if(NOT TARGET ${target})
    kelp_toolkit_sources(sources)
    list(TRANSFORM KELP_PLUGIN_ONLY_SOURCES PREPEND ${KELP_PLUGIN_SOURCE_ROOT}/ OUTPUT_VARIABLE plugin_only_sources)
    add_library(${target} OBJECT ${sources} ${plugin_only_sources})
    kelp_toolkit_object_settings(${target})
    kelp_metering_options(${target} ${variant} ${bounded})
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# The pass for one variant: none for `unmetered`, the profiling form for `profile`.
function(kelp_metering_options target variant)
  set(bounded ${ARGN})
  if(variant STREQUAL unmetered)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fpass-plugin=$<TARGET_FILE:${KELP_METERING_PASS}>)
  # -fplugin= loads the pass before the -mllvm options are read, so its options are known.
  if(variant STREQUAL profile OR bounded)
    target_compile_options(${target} PRIVATE -fplugin=$<TARGET_FILE:${KELP_METERING_PASS}>)
  endif()
  if(variant STREQUAL profile)
    target_compile_options(${target} PRIVATE "SHELL:-mllvm -kelp-metering-profile")
  endif()
  if(bounded)
    target_compile_options(${target} PRIVATE "SHELL:-mllvm -kelp-metering-bounded-loops")
  endif()
  get_target_property(pass_imported ${KELP_METERING_PASS} IMPORTED)
  if(pass_imported)
    # An installed pass: a reinstalled one recompiles the metered objects.
    get_target_property(pass_file ${KELP_METERING_PASS} LOCATION)
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fdepfile-entry=${pass_file}")
  else()
    # The compiler loads the pass, so the pass must be linked before any object compiles
    # (a target-level dependency only orders the compilations): a stamp, touched after
    # each link of the pass, is a source of the objects. The stamp also joins each object's
    # dependency file, so a changed pass recompiles the metered objects; Ninja matches
    # dependency paths by their text, hence the path relative to its working directory.
    set(pass_ready ${CMAKE_CURRENT_BINARY_DIR}/${target}_metering_pass.stamp)
    add_custom_command(OUTPUT ${pass_ready} COMMAND ${CMAKE_COMMAND} -E touch ${pass_ready}
      DEPENDS ${KELP_METERING_PASS})
    target_sources(${target} PRIVATE ${pass_ready})
    set(pass_ready_entry ${pass_ready})
    if(CMAKE_GENERATOR MATCHES "Ninja")
      file(RELATIVE_PATH pass_ready_entry ${CMAKE_BINARY_DIR} ${pass_ready})
    endif()
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fdepfile-entry=${pass_ready_entry}")
  endif()
endfunction()

# What every object of a plugin is compiled with: position-independent (the runtime's
# initial-exec TLS is reached from a shared object), hidden (only the ABI is exported), the
# toolkit's include dirs and C++20, and source paths in failure reports relative to the tree
# they come from, so a report names kelp-binary/src/entry_point.cpp in any author's plugin.
function(kelp_plugin_object_settings target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE ${KELP_PLUGIN_TOOLKIT})
  target_compile_options(${target} PRIVATE -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>
    -ffile-prefix-map=${KELP_PLUGIN_SOURCE_ROOT}/= -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
endfunction()

# The toolkit's own objects: the plugin settings, and no include directory of the project's
# (include_directories() in the author's CMakeLists.txt would reach every target of its
# directory), so that the toolkit's includes find the toolkit's headers only.
function(kelp_toolkit_object_settings target)
  set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${KELP_PLUGIN_SOURCE_ROOT} ${KELP_PLUGIN_SOURCE_ROOT}/include)
  kelp_plugin_object_settings(${target})
endfunction()
