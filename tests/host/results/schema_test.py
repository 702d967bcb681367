#!/usr/bin/env python3
"""The published JSON Schemas of a run and of a sweep line: the files in docs/schema/ are the ones
the field tables make, and every object the runner writes for a table of outcomes, in `kelp run
--json` and in sweeps over seeds and over files, validates; a line with a field of the wrong type
does not. With --update, rewrites docs/schema/ from the tables instead."""
import json
import pathlib
import subprocess
import sys
import tempfile

try:
    from jsonschema import Draft202012Validator
except ImportError:
    sys.exit("schema_test: the validator is missing: install Debian's python3-jsonschema")

printer, kelp, brindle, misbehaving, docs = sys.argv[1:6]
update = "--update" in sys.argv[6:]
failures = []

with tempfile.TemporaryDirectory() as scratch:
    work = pathlib.Path(scratch)
    subprocess.run([printer, str(work)], check=True)
    names = ["kelp-run.schema.json", "kelp-sweep-line.schema.json"]
    for name in names:
        made, published = (work / name).read_text(), pathlib.Path(docs, name)
        if update:
            published.write_text(made)
        elif not published.exists() or published.read_text() != made:
            failures.append(f"{published} is not what the field tables make: run {sys.argv[0]} with --update")
    run_schema, line_schema = (json.loads((work / name).read_text()) for name in names)
    for schema in (run_schema, line_schema):
        Draft202012Validator.check_schema(schema)
    run_validator, line_validator = Draft202012Validator(run_schema), Draft202012Validator(line_schema)

    def check(validator, what, value):
        errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
        for error in errors[:3]:
            failures.append(f"{what}: {'/'.join(map(str, error.path))}: {error.message}")

    track = "variable_count=100,clauses_per_thousand_variables=450"
    # The misbehaving plugin does what byte 0 of the seed asks: 00 solves, 01 crashes, 03 runs out
    # of fuel, 04 returns an error, 07 hangs (the runner's deadline ends it), 0c claims that the
    # instance is unsatisfiable.
    cases = [
        ("brindle solved", [brindle, "--seed", "02" + "00" * 31]),
        ("brindle unsolved", [brindle, "--seed", "00" * 32]),
        ("brindle out of fuel", [brindle, "--seed", "02" + "00" * 31, "--fuel", "5000"]),
    ] + [(f"mode {mode}", [misbehaving, "--seed", mode + "00" * 31, "--timeout", "1"])
         for mode in ("00", "01", "03", "04", "07")]
    # 0c claims unsatisfiability: of the track's satisfiable instance, and of one that is not.
    unsatisfiable = work / "unsatisfiable.cnf"
    unsatisfiable.write_text("p cnf 1 2\n1 0\n-1 0\n")
    claims = [("a false claim", [misbehaving, "--seed", "0c" + "00" * 31]),
              ("a true claim", [misbehaving, "--seed", "0c" + "00" * 31, "--cnf", str(unsatisfiable)])]
    outcomes = set()
    for what, args in cases + claims:
        instance = [] if "--cnf" in args else ["--track", track]
        out = subprocess.run([kelp, "run", args[0], *instance, "--json", *args[1:]],
                             capture_output=True, text=True).stdout
        run = json.loads(out)
        outcomes.add(run["outcome"])
        check(run_validator, f"kelp run ({what})", run)
    expected = {"solved", "unsolved", "out_of_fuel", "crashed", "error", "timeout", "violation", "refuted"}
    if outcomes != expected:
        failures.append(f"the cases gave the outcomes {sorted(outcomes)}, not {sorted(expected)}")

    cnf = work / "cnf"
    cnf.mkdir()
    (cnf / "a.cnf").write_text("p cnf 3 2\n1 -2 0\n2 3 0\n")
    (cnf / "b.cnf").write_text("c two clauses\np cnf 2 2\n1 2 0\n-1 0\n")
    lines = []
    for what, args in [("over seeds", ["--track", track, "--seeds", "0..4"]), ("over files", ["--instances", str(cnf)]),
                       ("over files on seeds", ["--instances", str(cnf), "--seeds", "0..2"])]:
        out = work / "sweep.jsonl"
        subprocess.run([kelp, "bench", brindle, *args, "--out", str(out)], check=True, capture_output=True)
        for number, line in enumerate(out.read_text().splitlines(), 1):
            lines.append(json.loads(line))
            check(line_validator, f"sweep {what}, line {number}", lines[-1])
    if len(lines) != 10:
        failures.append(f"the sweeps wrote {len(lines)} lines, not 10")

    # A field of the wrong type, a missing one and an unknown one are each refused.
    for what, edit in [("fuel_consumed as text", lambda l: l.update(fuel_consumed="12")),
                       ("no outcome", lambda l: l.pop("outcome")),
                       ("an unknown outcome", lambda l: l.update(outcome="maybe")),
                       ("an unknown field", lambda l: l.update(extra=1)),
                       ("a sweep without its plugin", lambda l: l["sweep"].pop("plugin"))]:
        line = json.loads(json.dumps(lines[0]))
        edit(line)
        if line_validator.is_valid(line):
            failures.append(f"a line with {what} validates")

print("\n".join(failures) if failures else "every object validates; every broken line is refused")
sys.exit(1 if failures else 0)
