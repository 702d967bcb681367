# kelp_check_toolchain(LLVM_MAJOR [PRESET name]): stops configuration at once unless the C++
# compiler is the clang that matches the metering pass. The pass is loaded into the compiler
# (-fpass-plugin), so another compiler, or another clang major, would fail deep in the build
# instead. The line names what is needed and the command that configures this build folder
# again with clang, as printed: it starts the folder afresh (the compiler of a folder cannot
# change), keeping the generator and the package paths given. With PRESET, the preset's own
# folder is configured by the preset.
function(kelp_check_toolchain llvm_major)
  cmake_parse_arguments(ARG "" "PRESET" "" ${ARGN})
  string(REGEX MATCH "^[0-9]+" compiler_major "${CMAKE_CXX_COMPILER_VERSION}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND compiler_major STREQUAL "${llvm_major}")
    return()
  endif()
  set(fresh "--fresh ")
  set(start "")
  if(CMAKE_VERSION VERSION_LESS 3.24)
    set(fresh "")
    kelp_shell_word(start "${CMAKE_BINARY_DIR}")
    set(start "cmake -E rm -rf ${start} && ")
  endif()
  cmake_path(COMPARE "${CMAKE_BINARY_DIR}" EQUAL "${CMAKE_SOURCE_DIR}/build" preset_folder)
  if(ARG_PRESET AND preset_folder)
    set(rerun "${start}cmake ${fresh}--preset ${ARG_PRESET}")
  else()
    set(words -S "${CMAKE_SOURCE_DIR}" -B "${CMAKE_BINARY_DIR}" -G "${CMAKE_GENERATOR}")
    foreach(variable CMAKE_PREFIX_PATH kelp_DIR CMAKE_BUILD_TYPE)
      if(${variable})
        list(JOIN ${variable} ";" value)
        list(APPEND words "-D${variable}=${value}")
      endif()
    endforeach()
    list(APPEND words -DCMAKE_CXX_COMPILER=clang++-${llvm_major} -DCMAKE_C_COMPILER=clang-${llvm_major})
    set(rerun "${start}cmake ${fresh}")
    foreach(word IN LISTS words)
      kelp_shell_word(quoted "${word}")
      string(APPEND rerun "${quoted} ")
    endforeach()
    string(STRIP "${rerun}" rerun)
  endif()
  # NOTICE prints the line as it stands; an error message would be wrapped over several.
  message(NOTICE "kelp: the C++ compiler must be clang ${llvm_major} (the metering pass is built for LLVM ${llvm_major}), "
    "found ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; re-run: ${rerun}")
  message(FATAL_ERROR "stopped: see the line above")
endfunction()

# A word as a POSIX shell reads it: quoted when it holds anything but plain path characters.
function(kelp_shell_word out word)
  if(word MATCHES "^[A-Za-z0-9_./=+:@%,-]+$")
    set(${out} "${word}" PARENT_SCOPE)
  else()
    string(REPLACE "'" "'\\''" word "${word}")
    set(${out} "'${word}'" PARENT_SCOPE)
  endif()
endfunction()
