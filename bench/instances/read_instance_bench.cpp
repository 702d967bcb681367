// Reads one instance file as a sweep does and says what it took:
//   read_instance_bench read|hash FILE
// prints "CLAUSES_OR_HASH SECONDS PEAK_RSS_KIB" (the process's own peak, the program included).
// It uses only what every build of the instance files' reader offers, so that
// read_instance_files.sh can build it from an earlier commit too.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "host/instances/instance_set.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "read" && std::string(argv[1]) != "hash")) {
    std::fprintf(stderr, "usage: read_instance_bench read|hash FILE\n");
    return 2;
  }
  const bool hash = std::string(argv[1]) == "hash";
  try {
    auto start = std::chrono::steady_clock::now();
    std::string said = hash ? kelp_host::instances::instance_file_identity(argv[2]).hash
                            : std::to_string(kelp_host::instances::read_instance_file(argv[2]).clauses.size());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %.3f %ld\n", said.c_str(), took.count(), usage.ru_maxrss);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "read_instance_bench: %s\n", error.what());
    return 1;
  }
}
