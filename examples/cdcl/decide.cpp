/*
 * Chooses the next decision variable by highest activity, using a binary max-heap. heap_position
 * maps a variable to its place in the heap, or to kNone when it is out, so the two arrays must
 * change together. Conflict analysis raises activities through bump(), next_decision() pops
 * variables, and backtrack() puts them back. Assigned variables may linger in the heap, but an
 * unassigned one must be there, or it would never be decided.
 */
#include "solver.h"

namespace cdcl {

namespace {

constexpr double kRescaleAbove = 1e100;

// Parents slide down into the gap and the variable is written once at the end; a tie stops the
// climb.
void sift_up(Solver& solver, uint32_t position) {
  uint32_t* const heap = solver.heap.data();
  uint32_t* const where = solver.heap_position.data();
  const double* const activity = solver.activity.data();
  const uint32_t variable = heap[position];
  while (position > 0) {
    const uint32_t parent = (position - 1) / 2;
    if (activity[heap[parent]] >= activity[variable]) break;
    heap[position] = heap[parent];
    where[heap[position]] = position;
    position = parent;
  }
  heap[position] = variable;
  where[variable] = position;
}

void sift_down(Solver& solver, uint32_t position) {
  uint32_t* const heap = solver.heap.data();
  uint32_t* const where = solver.heap_position.data();
  const double* const activity = solver.activity.data();
  const auto size = static_cast<uint32_t>(solver.heap.size());
  const uint32_t variable = heap[position];
  for (;;) {
    // Computed in 64 bits, since doubling a large 32-bit position could wrap.
    const uint64_t left = 2 * static_cast<uint64_t>(position) + 1;
    if (left >= size) break;
    auto child = static_cast<uint32_t>(left);
    if (child + 1 < size && activity[heap[child + 1]] > activity[heap[child]]) ++child;
    if (activity[heap[child]] <= activity[variable]) break;
    heap[position] = heap[child];
    where[heap[position]] = position;
    position = child;
  }
  heap[position] = variable;
  where[variable] = position;
}

}  // namespace

// Every variable starts with activity 0 in index order, so the first decisions follow the
// variable numbers.
void init_order(Solver& solver) {
  // With all activities equal, index order is already a valid heap and needs no sifting.
  solver.activity = kelp::Vec<double>::zeroed(solver.variables);
  solver.heap = kelp::Vec<uint32_t>::with_capacity(solver.variables);
  solver.heap_position = kelp::Vec<uint32_t>::with_capacity(solver.variables);
  for (uint32_t v = 0; v < solver.variables; ++v) {
    solver.heap.push(v);
    solver.heap_position.push(v);
  }
}

void bump(Solver& solver, uint32_t variable) {
  double* const activity = solver.activity.data();
  activity[variable] += solver.increment;
  if (activity[variable] > kRescaleAbove) {
    // Scaling the activities and the increment by one factor keeps their order, so the heap stays
    // valid.
    for (double& value : solver.activity) value *= 1 / kRescaleAbove;
    solver.increment *= 1 / kRescaleAbove;
  }
  const uint32_t position = solver.heap_position.data()[variable];
  if (position != kNone) sift_up(solver, position);
}

// Raising the increment stands in for shrinking every activity: with decay 0.95 it goes from 1 to
// about 1.053.
void decay_activities(Solver& solver) { solver.increment /= solver.decay; }

void heap_insert(Solver& solver, uint32_t variable) {
  if (solver.heap_position.data()[variable] != kNone) return;
  const auto position = static_cast<uint32_t>(solver.heap.size());
  solver.heap.push(variable);
  solver.heap_position.data()[variable] = position;
  sift_up(solver, position);
}

uint32_t next_decision(Solver& solver) {
  while (!solver.heap.empty()) {
    const uint32_t variable = solver.heap.data()[0];
    const uint32_t last = solver.heap.data()[solver.heap.size() - 1];
    solver.heap.pop();
    solver.heap_position.data()[variable] = kNone;
    // If the heap is now empty, `last` is the popped variable itself and must not go back.
    if (!solver.heap.empty()) {
      solver.heap.data()[0] = last;
      solver.heap_position.data()[last] = 0;
      sift_down(solver, 0);
    }
    // Variable 3 with phase 1 gives code 7, its false literal.
    if (solver.values.data()[2 * variable] == 0) return 2 * variable + solver.phases.data()[variable];
  }
  return kNone;
}

}  // namespace cdcl
