// Families of small instances whose answer is known by construction or by a Debian solver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/pigeonhole.h"

namespace cdcl_test {

using Clauses = std::vector<std::vector<int32_t>>;

struct Instance {
  std::string name;
  uint32_t variables;
  Clauses clauses;
};

// Uniform random k-SAT (each clause `length` literals drawn with repeats), from a xorshift seed.
inline Instance random_ksat(uint32_t variables, uint32_t clauses, int min_length, int max_length, uint64_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&state] {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    return state;
  };
  Instance out{"random " + std::to_string(min_length) + "-" + std::to_string(max_length) + "-SAT n=" +
                   std::to_string(variables) + " m=" + std::to_string(clauses) + " seed " + std::to_string(seed),
               variables,
               {}};
  out.clauses.resize(clauses);
  for (auto& clause : out.clauses) {
    const int length = min_length + static_cast<int>(next() % static_cast<uint64_t>(max_length - min_length + 1));
    for (int k = 0; k < length; ++k) {
      const auto v = static_cast<int32_t>(next() % variables) + 1;
      clause.push_back(next() % 2 != 0 ? v : -v);
    }
  }
  return out;
}

inline Instance pigeonhole(int pigeons, int holes) {
  return {"pigeonhole " + std::to_string(pigeons) + " in " + std::to_string(holes),
          static_cast<uint32_t>(pigeons * holes), pigeonhole::clauses(pigeons, holes)};
}

// Parity constraints on the edges of a cycle of `length` vertices, one variable per edge: each
// vertex's two edges XOR to its charge. Satisfiable exactly when the charges XOR to 0.
inline Instance cycle_parity(int length, bool odd_total) {
  Instance out{"parity on a cycle of " + std::to_string(length) + (odd_total ? ", odd charge" : ", even charge"),
               static_cast<uint32_t>(length),
               {}};
  for (int v = 0; v < length; ++v) {
    const int a = v + 1;
    const int b = (v + 1) % length + 1;
    const bool charge = odd_total && v == 0;
    if (charge) {  // a xor b = 1
      out.clauses.push_back({a, b});
      out.clauses.push_back({-a, -b});
    } else {  // a xor b = 0
      out.clauses.push_back({-a, b});
      out.clauses.push_back({a, -b});
    }
  }
  return out;
}

// Three colours for a wheel: a hub joined to every vertex of a rim of `rim` vertices. An odd rim
// needs three colours of its own, so the wheel needs four: unsatisfiable.
inline Instance wheel_colouring(int rim) {
  const int vertices = rim + 1;
  Instance out{"3-colouring a wheel with a rim of " + std::to_string(rim), static_cast<uint32_t>(vertices * 3), {}};
  auto var = [](int vertex, int colour) { return vertex * 3 + colour + 1; };
  for (int v = 0; v < vertices; ++v) {
    out.clauses.push_back({var(v, 0), var(v, 1), var(v, 2)});
    for (int c = 0; c < 3; ++c) {
      for (int d = c + 1; d < 3; ++d) out.clauses.push_back({-var(v, c), -var(v, d)});
    }
  }
  auto edge = [&](int u, int v) {
    for (int c = 0; c < 3; ++c) out.clauses.push_back({-var(u, c), -var(v, c)});
  };
  for (int r = 1; r <= rim; ++r) {
    edge(0, r);
    edge(r, r % rim + 1);
  }
  return out;
}

inline std::string dimacs(const Instance& instance) {
  std::string text =
      "p cnf " + std::to_string(instance.variables) + " " + std::to_string(instance.clauses.size()) + "\n";
  for (const auto& clause : instance.clauses) {
    for (const int32_t literal : clause) text += std::to_string(literal) + " ";
    text += "0\n";
  }
  return text;
}

}  // namespace cdcl_test
