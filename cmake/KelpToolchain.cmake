# kelp_check_toolchain(LLVM_MAJOR RERUN): stops configuration at once unless the C++ compiler is
# the clang that matches the metering pass. The pass is loaded into the compiler (-fpass-plugin),
# so another compiler, or another clang major, would fail deep in the build instead. The line
# names what is needed and RERUN, the command to configure again.
function(kelp_check_toolchain llvm_major rerun)
  string(REGEX MATCH "^[0-9]+" compiler_major "${CMAKE_CXX_COMPILER_VERSION}")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT compiler_major STREQUAL "${llvm_major}")
    # NOTICE prints the line as it stands; an error message would be wrapped over several.
    message(NOTICE "kelp: the C++ compiler must be clang ${llvm_major} (the metering pass is built for LLVM ${llvm_major}), "
      "found ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; re-run: ${rerun}")
    message(FATAL_ERROR "stopped: see the line above")
  endif()
endfunction()
