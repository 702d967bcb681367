#!/usr/bin/env python3
"""Steps per second of brindle beside the flips per second of YalSAT and probSAT, in one run.

Usage: peers_bench.py BUILD_DIR [PREVIOUS_BUILD_DIR]

On generated instances at d = 4.267 (n = 50,000 and 200,000 unless KELP_BENCH_SIZES says
otherwise), where no search ends early, it times brindle's fixed-step builds, metered and
unmetered, of BUILD_DIR (and of PREVIOUS_BUILD_DIR, a build of an earlier commit, when given),
and the two peers built by bench/peers/build_peers.sh on the same instances as DIMACS files
without repeated literals and tautologies, which they do not take. Every figure is a difference
of two runs' processor time, so that loading, generating or parsing and set-up drop out and time
slices taken by other processes do not count: `kelp run` of brindle's build with its fixed steps
less that of the build with none (both make the round's perturbation), a peer's process with a
flip limit of as many flips less one with none. Each round times every solver once, one after
another, all on one core (taskset), so that adjacent figures see the same load on the shared
cache; the ratios are the medians over rounds of each round's ratio.

Environment: KELP_BENCH_CPU (the core, default 3), KELP_BENCH_ROUNDS (default 7),
KELP_BENCH_SIZES (variable counts, default "50000 200000"), KELP_PEERS (the peers' sources).
"""
import glob
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile

SEED = "0000000000000000000000000000000000000000000000000000000000000000"
DENSITY = 4267  # clauses per thousand variables


def fail(message):
    print(f"{sys.argv[0]}: {message}", file=sys.stderr)
    sys.exit(1)


def steps_builds(build, twin):
    """The kelp runner of a build and its fixed-step plugins of one twin ("" metered, "-unmetered"):
    (kelp, steps, with steps, without)."""
    kelp = os.path.join(build, "bin", "kelp")
    found = {}
    for path in glob.glob(os.path.join(build, "lib", f"libbrindle-steps-*{twin}.so")):
        match = re.fullmatch(rf"libbrindle-steps-(\d+){twin}\.so", os.path.basename(path))
        if match:
            found[int(match.group(1))] = path
    steps = max(found, default=0)
    if not os.access(kelp, os.X_OK) or steps == 0 or 0 not in found:
        fail(f"{build} has no kelp and fixed-step brindle builds (build the default target first)")
    return kelp, steps, found[steps], found[0]


def pinned(cpu, command):
    return ["taskset", "-c", str(cpu)] + command


def cpu_seconds(cpu, command):
    """The processor time (user and system) of a command and every process it waited for: time
    slices that other processes of a busy machine take on the core do not count."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(pinned(cpu, command), capture_output=True, text=True, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, done


def brindle_seconds(cpu, kelp, plugin, n):
    """The processor time of one `kelp run` of the plugin."""
    track = f"variable_count={n},clauses_per_thousand_variables={DENSITY}"
    seconds, done = cpu_seconds(cpu, [kelp, "run", plugin, "--seed", SEED, "--track", track, "--json",
                                      "--timeout", "none"])
    result = json.loads(done.stdout)
    if result["outcome"] != "unsolved" or result["error"] is not None:
        fail(f"{os.path.basename(plugin)} at n = {n}: {result['outcome']} {result['error']}")
    return seconds


def process_seconds(cpu, command):
    return cpu_seconds(cpu, command)[0]


def cleaned_dimacs(kelp, n, path):
    """The instance without repeated literals and tautologies, which the peers do not take."""
    track = f"variable_count={n},clauses_per_thousand_variables={DENSITY}"
    text = subprocess.run([kelp, "generate", "--seed", SEED, "--track", track, "--format", "dimacs"],
                          capture_output=True, text=True, check=True).stdout
    clauses = []
    for line in text.splitlines():
        if line.startswith(("c", "p")) or not line.strip():
            continue
        literals = list(dict.fromkeys(int(word) for word in line.split()[:-1]))
        if not any(-literal in literals for literal in literals):
            clauses.append(" ".join(map(str, literals)) + " 0")
    with open(path, "w", encoding="ascii") as out:
        out.write(f"p cnf {n} {len(clauses)}\n" + "\n".join(clauses) + "\n")


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: peers_bench.py BUILD_DIR [PREVIOUS_BUILD_DIR]")
    cpu = int(os.environ.get("KELP_BENCH_CPU", "3"))
    rounds = int(os.environ.get("KELP_BENCH_ROUNDS", "7"))
    sizes = [int(n) for n in os.environ.get("KELP_BENCH_SIZES", "50000 200000").split()]
    builds = {}
    for twin, label in (("", "metered"), ("-unmetered", "unmetered")):
        builds[f"brindle {label}"] = steps_builds(sys.argv[1], twin)
        if len(sys.argv) == 3:
            builds[f"previous {label}"] = steps_builds(sys.argv[2], twin)
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(here, "..", "peers", "build_peers.sh"), work], check=True)
        yalsat, probsat = os.path.join(work, "yalsat"), os.path.join(work, "probSAT")
        for n in sizes:
            cnf = os.path.join(work, f"n{n}.cnf")
            cleaned_dimacs(builds["brindle metered"][0], n, cnf)
            flips = builds["brindle metered"][1]
            rates = {name: [] for name in [*builds, "YalSAT", "probSAT"]}
            for _ in range(rounds):
                for name, (kelp, steps, with_steps, without) in builds.items():
                    seconds = brindle_seconds(cpu, kelp, with_steps, n) - brindle_seconds(cpu, kelp, without, n)
                    rates[name].append(steps / seconds)
                seconds = (process_seconds(cpu, [yalsat, cnf, "1", str(flips)]) -
                           process_seconds(cpu, [yalsat, cnf, "1", "0"]))
                rates["YalSAT"].append(flips / seconds)
                seconds = (process_seconds(cpu, [probsat, "--runs", "1", "--maxflips", str(flips), cnf, "1"]) -
                           process_seconds(cpu, [probsat, "--runs", "1", "--maxflips", "0", cnf, "1"]))
                rates["probSAT"].append(flips / seconds)
            print(f"n = {n}, d = {DENSITY / 1000}, {rounds} rounds of {flips} steps (flips) each, core {cpu}")
            for name, values in rates.items():
                print(f"  {name:<19} {statistics.median(values) / 1e6:6.3f} M/s median")

            best = [max(y, p) for y, p in zip(rates["YalSAT"], rates["probSAT"])]
            for label in ("metered", "unmetered"):
                mine = rates[f"brindle {label}"]

                def ratio(over):
                    return statistics.median(b / o for b, o in zip(mine, over))

                print(f"  brindle {label}:", end="")
                if f"previous {label}" in rates:
                    print(f" / previous {ratio(rates[f'previous {label}']):.3f},", end="")
                print(f" / YalSAT {ratio(rates['YalSAT']):.3f}, / probSAT {ratio(rates['probSAT']):.3f},"
                      f" / best peer {ratio(best):.3f}")


if __name__ == "__main__":
    main()
