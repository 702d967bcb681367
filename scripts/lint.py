#!/usr/bin/env python3
"""Format and lint the tree's C++ sources.

  lint.py format              rewrite every C++ file in the tree's style (.clang-format)
  lint.py check [--all]       format check, then clang-tidy (.clang-tidy) through the build's
                              compile_commands.json

`check` checks the format of every file, and tidies the files changed since the merge base with
LINT_BASE (default: main), committed or not, and new files; with --all (or when there is no such
branch) every file. A changed
header is tidied through the sources that include it. Exit status 1 on any finding, 2 on a usage
or set-up error.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIXES = (".cpp", ".h")
CLANG_FORMAT = "clang-format-14"
CLANG_TIDY = "clang-tidy-14"
DIAGNOSTIC = re.compile(r"^(?P<file>/[^:]+):(?P<line>\d+):(?P<column>\d+): (?P<kind>warning|error): (?P<text>.*)$")


def fail(message, status=2):
    print(f"lint: {message}", file=sys.stderr)
    sys.exit(status)


def git(*args):
    result = subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)
    return result.stdout.splitlines() if result.returncode == 0 else None


def tracked_sources():
    return sorted(f for f in git("ls-files", "--cached", "--others", "--exclude-standard") if f.endswith(SUFFIXES))


def changed_sources(base):
    merge_base = git("merge-base", base, "HEAD")
    if not merge_base:
        return None
    changed = set(git("diff", "--name-only", "--diff-filter=d", merge_base[0]) or [])
    changed |= set(git("ls-files", "--others", "--exclude-standard") or [])
    return sorted(f for f in changed if f.endswith(SUFFIXES) and os.path.isfile(os.path.join(ROOT, f)))


def run_all(command_for, files, jobs):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda f: subprocess.run(command_for(f), cwd=ROOT, capture_output=True, text=True), files))


def format_findings(files, jobs):
    results = run_all(lambda f: [CLANG_FORMAT, "--style=file", "--dry-run", "--Werror", f], files, jobs)
    return [f for f, result in zip(files, results) if result.returncode != 0]


def compiled_sources(build):
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        fail(f"{database} is missing: configure the build first (make build)")
    with open(database) as handle:
        entries = json.load(handle)
    sources = []
    for entry in entries:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), ROOT)
        if path not in sources and not path.startswith(".."):
            sources.append(path)
    return sources


def tidy_units(files, compiled):
    """The compiled sources to tidy for `files`: the sources themselves, and for a header every
    source that includes it by its path from the root."""
    units = [f for f in files if f in compiled]
    headers = [f for f in files if f.endswith(".h")]
    if headers:
        for source in compiled:
            with open(os.path.join(ROOT, source), errors="replace") as handle:
                text = handle.read()
            if source not in units and any(f'#include "{header}"' in text for header in headers):
                units.append(source)
    return units


def tidy_findings(units, build, reported, jobs):
    results = run_all(lambda f: [CLANG_TIDY, "-p", build, "--quiet", f], units, jobs)
    findings = set()
    for unit, result in zip(units, results):
        lines = (result.stdout + result.stderr).splitlines()
        for line in lines:
            match = DIAGNOSTIC.match(line)
            if match is None:
                continue
            path = os.path.relpath(match["file"], ROOT)
            # Every diagnostic of a unit that does not compile; otherwise those in the files asked for.
            if match["kind"] == "error" or path in reported:
                findings.add(f"{path}:{match['line']}:{match['column']}: {match['kind']}: {match['text']}")
        if result.returncode != 0 and not any(DIAGNOSTIC.match(line) for line in lines):
            findings.add(f"{unit}: {CLANG_TIDY} failed: {(result.stderr.strip().splitlines() or ['no output'])[-1]}")
    return sorted(findings)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["format", "check"])
    parser.add_argument("--all", action="store_true", help="check every file, not only the changed ones")
    parser.add_argument("--build", default="build", help="build directory holding compile_commands.json")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(ROOT, args.build))

    if args.action == "format":
        files = tracked_sources()
        run_all(lambda f: [CLANG_FORMAT, "--style=file", "-i", f], files, args.jobs)
        print(f"lint: formatted {len(files)} files")
        return

    files = None if args.all else changed_sources(os.environ.get("LINT_BASE", "main"))
    scope = "changed"
    if files is None:
        files, scope = tracked_sources(), "all"
    # Formatting is cheap: every file, always.
    unformatted = format_findings(tracked_sources(), args.jobs)
    units = tidy_units(files, compiled_sources(build))
    findings = tidy_findings(units, build, set(files), args.jobs)
    for path in unformatted:
        print(f"{path}: not formatted (make format, or {CLANG_FORMAT} -i {path})")
    for finding in findings:
        print(finding)
    print(f"lint: {len(files)} {scope} files, {len(units)} units tidied: "
          f"{len(unformatted)} not formatted, {len(findings)} tidy findings")
    if unformatted or findings:
        sys.exit(1)


if __name__ == "__main__":
    main()
