#!/usr/bin/python3
"""Compares two builds of the diarizer on bench/diarizer_benchmark, run in turn
on the same machine, and prints one table: every case and condition's error
rate and speaker count before and after, the medians of the times over the
rounds, the 60-minute meeting's time, peak memory and error rate, and the
machine's load and CPU around the runs.

    bench/diarizer-before-after.py OLD_BUILD NEW_BUILD [--rounds N]

Each BUILD is a Release build folder holding bench/diarizer_benchmark (and
its mirvel-diarize). The runs alternate, old first in odd rounds and new
first in even ones, so that a change of load falls on both alike.
"""

import argparse
import re
import statistics
import subprocess
import sys

CASE = re.compile(r"^(.{20}) +(\d+) +([\d.]+)% +([\d.]+)% +(\d+) / (\d+)$")
CONDITION = re.compile(r"^(.+?) +([\d.]+)% +(\d+)/(\d+) +([\d.]+)$")
MEETING = re.compile(
    r"^(\d+)-minute meeting.*: ([\d.]+) s \(real-time factor [\d.]+\), peak memory (\d+) MB, "
    r"DER ([\d.]+)% \(no collar ([\d.]+)%\), (\d+) speakers found$")


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def cpu():
    model, flags = "", ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name") and not model:
                model = line.split(":", 1)[1].strip()
            if line.startswith("flags") and not flags:
                flags = line.split(":", 1)[1].split()
    wanted = ["sse4_2", "avx", "avx2", "fma", "avx512f"]
    return f"{model}; {', '.join(f for f in wanted if f in flags)}"


def parse(output):
    rows = {}
    for line in output.splitlines():
        if m := CASE.match(line):
            rows[f"{m[1].strip()} seed {m[2]}"] = {"DER": float(m[3]), "no collar": float(m[4]),
                                                   "count": f"{m[5]}/{m[6]}"}
        elif m := MEETING.match(line):
            rows["60-minute meeting"] = {"s": float(m[2]), "MB": int(m[3]), "DER": float(m[4]),
                                         "no collar": float(m[5]), "count": m[6]}
        elif (m := CONDITION.match(line)) and not line.startswith("condition"):
            rows[m[1].strip()] = {"DER": float(m[2]), "count": f"{m[3]}/{m[4]}", "s/hour": float(m[5])}
    return rows


def run(build):
    done = subprocess.run([f"{build}/bench/diarizer_benchmark"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{build}/bench/diarizer_benchmark failed:\n{done.stderr}")
    return parse(done.stdout)


def cell(runs, row, field):
    values = [r[row][field] for r in runs if row in r and field in r[row]]
    if not values:
        return "-"
    if isinstance(values[0], str):
        return values[0] if len(set(values)) == 1 else "/".join(values)
    return f"{statistics.median(values):.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    print(f"CPU: {cpu()}")
    results = {"old": [], "new": []}
    for round_ in range(args.rounds):
        order = ["old", "new"] if round_ % 2 == 0 else ["new", "old"]
        for which in order:
            print(f"round {round_ + 1}, {which}: {uptime()}", flush=True)
            results[which].append(run(getattr(args, which)))
    print(f"after: {uptime()}\n")

    fields = ["DER", "no collar", "count", "s/hour", "s", "MB"]
    print(f"{'case or condition (times: median of ' + str(args.rounds) + ' runs)':<72} "
          + " ".join(f"{f:>19}" for f in fields))
    for row in results["old"][0]:
        cells = []
        for field in fields:
            old, new = cell(results["old"], row, field), cell(results["new"], row, field)
            cells.append(f"{old + ' | ' + new if old != '-' else '':>19}")
        print(f"{row[:72]:<72} " + " ".join(cells))


if __name__ == "__main__":
    main()
