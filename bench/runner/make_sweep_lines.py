#!/usr/bin/env python3
"""Makes the lines of a large sweep from the lines of a small real one, for the readers'
benchmarks: line k is template line k % T with seed index k, the seed that index gives and a
"sweep" that names seeds 0..N, so that the result reads as one whole sweep of N runs.

    bench/runner/make_sweep_lines.py TEMPLATE.jsonl N OUT.jsonl
"""
import json
import re
import sys


def main():
    template_path, count, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(template_path, encoding="utf-8") as f:
        templates = [line.rstrip("\n") for line in f if line.strip()]
    first = json.loads(templates[0])
    old_seeds = '"seeds":"%s","runs":%d' % (first["sweep"]["seeds"], first["sweep"]["runs"])
    new_seeds = '"seeds":"0..%d","runs":%d' % (count, count)
    parts = []
    for line in templates:
        if old_seeds not in line:
            sys.exit("a template line is not of the first line's sweep")
        line = line.replace(old_seeds, new_seeds)
        # Cut out the seed index and the seed, which each line gets anew.
        match = re.match(r'\{"seed_index":\d+,(.*)"seed":"[0-9a-f]{64}",(.*)$', line)
        if match is None:
            sys.exit("a template line lacks seed_index or seed")
        parts.append((match.group(1), match.group(2)))
    with open(out_path, "w", encoding="utf-8") as out:
        chunk = []
        for k in range(count):
            before, after = parts[k % len(parts)]
            seed = k.to_bytes(32, "little").hex()
            chunk.append('{"seed_index":%d,%s"seed":"%s",%s\n' % (k, before, seed, after))
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


if __name__ == "__main__":
    main()
