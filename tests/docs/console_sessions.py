#!/usr/bin/env python3
"""Runs the console sessions of README.md and docs/cli.md and compares what they print.

Each ```console block is a list of "$ COMMAND" lines, each followed by what it prints (standard
output and standard error together, as a terminal shows them). The commands of one document run
in order in one shell, in a scratch folder where `build` is the build folder and `kelp` is on
PATH, so they read as a user would type them. A line "…" stands for any lines. Figures that
differ from run to run are masked on both sides, each by a rule below that says why.

Usage: console_sessions.py SOURCE_DIR BUILD_DIR [--update]

With --update, each block that prints something else is rewritten with what was printed (after
a documented "…" line, as many of the last printed lines as the document showed there): for a
change that alters a figure, the documents follow in the same commit.
"""
import os
import re
import subprocess
import sys
import tempfile

MARKER = "@@console-session-command-done@@"

# (pattern, replacement, why)
MASKS = [
    (re.compile(r"^(elapsed    )\d+\.\d+ s \(the call\), \d+\.\d+ s \(the whole run\)$"), r"\1T s (the call), T s (the whole run)",
     "timings"),
    (re.compile(r'"(elapsed_seconds|wall_seconds|cpu_seconds)":[0-9.e+-]+'), r'"\1":T', "timings"),
    (re.compile(r'"peak_memory_bytes":[0-9]+'), r'"peak_memory_bytes":M', "the worker's resident set depends on the machine"),
    (re.compile(r'"usage_measured_by":"[^"]*"'), r'"usage_measured_by":U', "whether the machine lets kelp make cgroups"),
    (re.compile(r"^(\d+)/(\d+) runs, solved \d+, unsolved \d+, other \d+, \d+\.\d s(, [0-9.]+ runs/s)?(, about [0-9.]+ s left)?$"),
     r"\1/\2 runs, …", "progress: which runs are done by then, and the rate, depend on the jobs' timing"),
    (re.compile(r"^(  elapsed \(ms\)|  cpu \(ms\)|runner overhead \(ms\))\s+.*$"), r"\1 T", "timings"),
    (re.compile(r"^(  peak memory \(MiB\))\s+.*$"), r"\1 M", "the workers' resident sets depend on the machine"),
    (re.compile(r"^(PAR-2      BASE )\d+\.\d+ s, NEW \d+\.\d+ s"), r"\1T s, NEW T s", "timings"),
    (re.compile(r"\(sha256 [0-9a-f]{64}\)"), "(sha256 H)", "a plugin's digest changes with every build of it"),
]


# Lines left out on both sides, each with why.
DROPPED = [
    (re.compile(r"^kelp: cgroups: "), "said on a machine that lets kelp make no cgroup"),
]


def masked(lines):
    out = []
    for line in lines:
        if any(pattern.match(line) for pattern, _ in DROPPED):
            continue
        for pattern, replacement, _ in MASKS:
            line = pattern.sub(replacement, line)
        out.append(line)
    return out


# Sections whose sessions other tests run where they belong (tests/contrib: on a real Slurm cluster
# and with GNU Parallel, against an installed kelp).
RUN_ELSEWHERE = {"## Spreading a sweep over many machines"}


def sessions(path):
    """The (command, expected lines, line number) of every console block of a document, in order."""
    commands = []
    in_block = False
    section = ""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            if line.startswith("## "):
                section = line
            if line.startswith("```"):
                in_block = line == "```console" and section not in RUN_ELSEWHERE
                continue
            if not in_block:
                continue
            if line.startswith("$ "):
                commands.append([line[2:], [], number])
            elif commands:
                commands[-1][1].append(line)
    return commands


def matches(expected, actual):
    """Whether actual fits expected, where a line "…" stands for any lines."""
    if not expected:
        return not actual
    if expected[0] == "…":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def updated_lines(expected, actual):
    """What a block shows after --update: the printed lines, keeping a documented elision."""
    if "…" not in expected:
        return actual
    cut = expected.index("…")
    tail = len(expected) - cut - 1
    return actual[:cut] + ["…"] + (actual[len(actual) - tail:] if tail else [])


def run_document(path, build_dir, setup, update=False):
    commands = sessions(path)
    with tempfile.TemporaryDirectory(prefix="kelp-docs-") as scratch:
        os.symlink(build_dir, os.path.join(scratch, "build"))
        bin_dir = os.path.join(scratch, ".bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.join(build_dir, "bin", "kelp"), os.path.join(bin_dir, "kelp"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        env.pop("COLUMNS", None)
        # An output that lacks its last newline (head -c, say) runs into the marker: a marker is
        # found wherever it stands, and one newline before it belongs to the output.
        script = "".join(setup) + "".join(f"{command}\necho {MARKER}\n" for command, _, _ in commands)
        result = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="backslashreplace", timeout=600)
    outputs = result.stdout.split(MARKER + "\n")
    failures = 0
    replacements = []
    for (command, expected, number), output in zip(commands, outputs):
        text = output[:-1] if output.endswith("\n") else output
        actual = text.split("\n") if text else []
        if not matches(masked(expected), masked(actual)):
            failures += 1
            replacements.append((number, len(expected), updated_lines(expected, actual)))
            print(f"{path}:{number}: $ {command}\n--- documented\n" + "\n".join(expected) +
                  "\n--- printed\n" + "\n".join(actual) + "\n")
    if update and replacements:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, count, new in reversed(replacements):
            lines[number:number + count] = new
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"{path}: {len(replacements)} block(s) rewritten")
    if len(outputs) != len(commands) + 1:
        failures += 1
        print(f"{path}: the session ended early:\n{outputs[-1]}")
    return failures


def main():
    source_dir, build_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    update = sys.argv[3:] == ["--update"]
    track = "variable_count=100,clauses_per_thousand_variables=450"
    # docs/cli.md summarises three shards of a sweep of seeds 0..12 that it does not show being made.
    shards = [f"kelp bench build/lib/libbrindle.so --track {track} --seeds 0..12 --fuel 3000000 --shard {k}/3 --out shard-{k}.jsonl "
              f">/dev/null 2>&1 || echo 'setup failed: shard {k}'\n" for k in range(3)]
    failures = run_document(os.path.join(source_dir, "README.md"), build_dir, [], update)
    failures += run_document(os.path.join(source_dir, "docs", "cli.md"), build_dir, shards, update)
    if failures:
        print(f"{failures} documented command(s) print something else")
        return 1
    print("every documented command prints what its document shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
