#!/usr/bin/env python3
"""examples/cdcl beside Debian's minisat on random 3-SAT, side by side in one run.

    bench/cdcl/compare_with_minisat.py BUILD_DIR [SEEDS] [VARIABLES] [CLAUSES_PER_THOUSAND] [CPU]

For each seed index 0..SEEDS-1 (default 50) the instance of the track variable_count=VARIABLES
(200), clauses_per_thousand_variables=CLAUSES_PER_THOUSAND (4260) is written as DIMACS; then, in
turn on each instance and pinned to CPU (default 2), the metered plugin, its unmetered twin
(both through `kelp run --json`, the call's own time) and `minisat` (its own CPU time, which
includes reading the file) run. Every answer is checked against minisat's. Prints per-instance times
and the ratios of the totals. The plugins are the ones the tests build out of tree
(BUILD_DIR/cdcl; `ctest -R cdcl_build` makes them).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def main():
    build = os.path.abspath(sys.argv[1])
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    variables = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    density = int(sys.argv[4]) if len(sys.argv) > 4 else 4260
    cpu = sys.argv[5] if len(sys.argv) > 5 else "2"
    kelp = os.path.join(build, "bin", "kelp")
    plugins = {"cdcl": os.path.join(build, "cdcl", "libcdcl.so"),
               "cdcl-unmetered": os.path.join(build, "cdcl", "libcdcl-unmetered.so")}
    for path in plugins.values():
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: run ctest --test-dir {build} -R cdcl_build first")
    track = f"variable_count={variables},clauses_per_thousand_variables={density}"
    pin = ["taskset", "-c", cpu]
    times = {"cdcl": [], "cdcl-unmetered": [], "minisat": []}
    answers = {"sat": 0, "unsat": 0, "unknown": 0}
    with tempfile.TemporaryDirectory() as folder:
        for index in range(seeds):
            seed = index.to_bytes(32, "little").hex()
            cnf = os.path.join(folder, f"{index}.cnf")
            with open(cnf, "w") as out:
                subprocess.run([kelp, "generate", "--seed", seed, "--track", track, "--format", "dimacs"],
                               stdout=out, check=True)
            outcomes = {}
            for name, path in plugins.items():
                result = subprocess.run(pin + [kelp, "run", path, "--cnf", cnf, "--json"], capture_output=True,
                                        text=True)
                record = json.loads(result.stdout)
                times[name].append(record["elapsed_seconds"])
                outcomes[name] = record["outcome"]
            result = subprocess.run(pin + ["minisat", cnf], capture_output=True, text=True)
            status = result.returncode
            cpu_lines = [line for line in result.stdout.splitlines() if line.startswith("CPU time")]
            if not cpu_lines:
                sys.exit(f"minisat printed no CPU time on seed index {index} (exit {status})")
            times["minisat"].append(float(cpu_lines[0].split(":")[1].split()[0]))
            if status not in (10, 20):
                sys.exit(f"minisat did not answer on seed index {index} (exit {status})")
            answers["sat" if status == 10 else "unsat"] += 1
            for name, outcome in outcomes.items():
                if (outcome == "solved") != (status == 10):
                    sys.exit(f"{name} disagrees with minisat on seed index {index}: {outcome}, minisat exit {status}")
            print(f"seed index {index:3}: {'SAT  ' if status == 10 else 'UNSAT'} "
                  + " ".join(f"{name} {times[name][-1] * 1000:8.2f} ms" for name in times))
    print(f"track {track}, {seeds} instances ({answers['sat']} satisfiable), pinned to CPU {cpu}")
    for name, values in times.items():
        print(f"{name:15} total {sum(values):8.3f} s  median {statistics.median(values) * 1000:8.2f} ms  "
              f"max {max(values) * 1000:8.2f} ms")
    minisat = sum(times["minisat"])
    for name in plugins:
        print(f"{name} / minisat, total time: {sum(times[name]) / minisat:.2f}")


if __name__ == "__main__":
    main()
