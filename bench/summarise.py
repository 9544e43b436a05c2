#!/usr/bin/env python3
"""Prints a compact table from the benchmarks' JSON output (read from the file named on the
command line, or from standard input)."""

import json
import sys


def number(value, scale=1.0, digits=2):
    return "-" if value is None else f"{value * scale:.{digits}f}"


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    report = json.load(source)
    rows = []
    repeated = any(run.get("run_type") == "aggregate" for run in report["benchmarks"])
    for run in report["benchmarks"]:
        # With repetitions, the median of each scenario stands for it.
        if repeated and run.get("aggregate_name") != "median":
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
        share = run.get("block_budget_percent",
                        run.get("realtime_share_percent", run.get("refresh_budget_percent")))
        parts = run["name"].split("/")
        # A scenario that times only part of each iteration reports that part as its real time.
        manual = "manual_time" in parts
        name = "/".join(part for part in parts
                        if part != "manual_time"
                        and not part.startswith(("min_time:", "iterations:", "repeats:")))
        rows.append(
            [
                name,
                number(run.get("seconds_per_frame"), 1e9, 1),
                number(run.get("seconds_per_grain_sample"), 1e9, 2),
                number(run.get("grains"), 1.0, 1),
                number(run.get("realtime_factor"), 1.0, 1),
                number(run["real_time" if manual else "cpu_time"] * unit, 1e6, 2),
                number(share, 1.0, 3),
            ]
        )

    header = ["scenario", "ns/frame", "ns/grain sample", "grains", "x real time",
              "us/iteration", "% budget"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    print(line(header))
    for r in rows:
        print(line(r))
    print()
    print("x real time: 48 kHz stereo in 512-sample blocks on one core. % budget: one call's share")
    print("of the block's real time (the display hand-over after each block: 512 samples at 48 kHz,")
    print("or 64 at 192 kHz for DisplayPublishHighRate; the block that clears the loop, 64 at")
    print("192 kHz, for the Clear scenarios), of one second at 100 updates (modulation)")
    print("or of the editor's 16 ms refresh (painting).")


if __name__ == "__main__":
    main()
