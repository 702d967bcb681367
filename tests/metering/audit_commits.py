#!/usr/bin/env python3
"""Proves from the disassembly of a metered plugin that every function containing a return
also calls or tail-jumps to __commit_tls. Lists every function that does not."""
import re
import subprocess
import sys

# Not metered by design: the commit routines themselves, and the start-up and shutdown stubs
# that the linker adds to .text (_init and _fini live in sections of their own).
ALLOWED = {
    "__commit_tls", "__check_fuel",
    "deregister_tm_clones", "register_tm_clones", "__do_global_dtors_aux", "frame_dummy",
}

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
RETURN = re.compile(r"\s(rep\s+|repz\s+)?retq?\b")
COMMIT = re.compile(r"\s(call|jmp)q?\s.*<__commit_tls(@plt)?>")


def audit(objdump, plugin):
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--section=.text", plugin],
                             check=True, capture_output=True, text=True).stdout
    functions = {}
    current = None
    for line in listing.splitlines():
        match = FUNCTION.match(line)
        if match:
            current = match.group(1)
            functions[current] = [False, False]  # has a return, commits
        elif current is not None:
            if RETURN.search(line):
                functions[current][0] = True
            if COMMIT.search(line):
                functions[current][1] = True
    return functions


def main():
    objdump, plugin = sys.argv[1], sys.argv[2]
    functions = audit(objdump, plugin)
    if "__commit_tls" not in functions:
        print(f"{plugin}: no __commit_tls in .text: not a metered plugin")
        return 1
    returning = [name for name, (returns, _) in functions.items() if returns]
    uncommitted = sorted(name for name, (returns, commits) in functions.items()
                         if returns and not commits and name not in ALLOWED)
    print(f"{len(functions)} functions, {len(returning)} with a return")
    for name in uncommitted:
        print(f"returns without committing: {name}")
    return 1 if uncommitted else 0


if __name__ == "__main__":
    sys.exit(main())
