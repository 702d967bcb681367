#!/usr/bin/env python3
"""The host library's include direction: each folder of host/ includes only itself and the
folders below it. Prints each include that points upwards and fails if there is one."""
import pathlib
import re
import sys

# What each folder may include from host/ ("" is host/ itself: records, allocator, plugin).
ALLOWED = {
    "": {""},
    "process": {"", "process"},
    "sandbox": {"", "sandbox"},
    "text": {"", "text"},
    "results": {"", "results"},
    "audit": {"", "audit"},
    "instances": {"", "process", "text", "instances"},
    "call": {"", "results", "process", "sandbox", "text", "call"},
    "profile": {"", "results", "process", "sandbox", "text", "call", "profile"},
    "sweep": {"", "results", "process", "sandbox", "text", "instances", "call", "sweep"},
    "report": {"", "results", "text", "sweep", "report"},
    "compare": {"", "results", "process", "sandbox", "text", "instances", "call", "sweep", "compare"},
    "replay": {"", "results", "process", "sandbox", "text", "instances", "call", "sweep", "compare", "replay"},
    "cli": {"", "results", "process", "sandbox", "text", "instances", "call", "profile", "sweep", "report", "compare", "replay", "audit", "cli"},
}

def folder_of(relative: str) -> str:
    parts = pathlib.PurePosixPath(relative).parts
    return parts[0] if len(parts) > 1 else ""

host = pathlib.Path(sys.argv[1])
wrong = []
for source in sorted(host.rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    layer = folder_of(source.relative_to(host).as_posix())
    if layer not in ALLOWED:
        wrong.append(f"{source}: a folder of host/ with no place in the layers")
        continue
    for number, line in enumerate(source.read_text().splitlines(), 1):
        match = re.match(r'\s*#\s*include\s+"host/([^"]+)"', line)
        if match and folder_of(match.group(1)) not in ALLOWED[layer]:
            wrong.append(f"{source}:{number}: host/{layer or '.'} includes host/{match.group(1)}")
print("\n".join(wrong) if wrong else "every include of host/ points down or sideways within its folder")
sys.exit(1 if wrong else 0)
