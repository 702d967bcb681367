// Writes the published JSON Schemas, made from the field tables, into the folder it is given.
#include <fstream>
#include <iostream>
#include <string>

#include "host/results/json_schema.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_schemas FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  for (const auto& [name, schema] :
       {std::pair{"kelp-run.schema.json", kelp_host::results::run_schema()},
        std::pair{"kelp-sweep-line.schema.json", kelp_host::results::sweep_line_schema()}}) {
    std::ofstream out(folder + "/" + name);
    out << schema.dump(2) << "\n";
    if (!out) {
      std::cerr << "print_schemas: cannot write " << folder << "/" << name << "\n";
      return 1;
    }
  }
  return 0;
}
