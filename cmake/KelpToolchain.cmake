# kelp_check_toolchain(LLVM_MAJOR): stops configuration at once unless the C++ compiler is the
# clang that matches the metering pass. The pass is loaded into the compiler (-fpass-plugin),
# so another compiler, or another clang major, fails deep in the build instead.
function(kelp_check_toolchain llvm_major)
  string(REGEX MATCH "^[0-9]+" compiler_major "${CMAKE_CXX_COMPILER_VERSION}")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT compiler_major STREQUAL "${llvm_major}")
    message(FATAL_ERROR "kelp needs clang ${llvm_major} as the C++ compiler (the metering pass is built for LLVM ${llvm_major}), "
      "found ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: re-run in a new build directory with "
      "-DCMAKE_CXX_COMPILER=clang++-${llvm_major} -DCMAKE_C_COMPILER=clang-${llvm_major} (in kelp's own tree: cmake --preset default)")
  endif()
endfunction()
