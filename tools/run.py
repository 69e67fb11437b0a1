#!/usr/bin/env python3
"""Boot the lubench image in QEMU (raspi0), show its serial report as it
arrives on standard output, and judge it.

  tools/run.py [--icount] [--timeout S] [--json PATH] [ELF]
  tools/run.py --check FILE [--icount] [--json PATH]

The report must be the 100-space preamble, "x:", 192 values each printing
as 1.00, and the start, end and difference times with difference = end -
start. One verdict line on standard error ends the run; the exit status is 0
when the report is right and 1 when anything is off (the first wrong value is
named with its index), on a time-out or when the image is missing.

The verdict, the times, the clock and the values as printed also go to a
JSON file, by default run.json beside the ELF; a missing folder is
created. --check FILE judges a report captured earlier instead of booting
the image (JSON only with --json).

--icount makes the virtual clock count instructions (1 us = 1000
instructions), so the timings repeat exactly. Without it the times are
wall-clock emulation on a shared machine and say nothing about a board."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu    # noqa: E402
import report  # noqa: E402

INSTRUCTIONS_PER_US = 1000  # -icount shift=0: 1 ns per instruction


def solve_time(verdict, icount):
    if icount:
        return "solve %d us = %d instructions on the instruction clock" % (
            verdict.difference, verdict.difference * INSTRUCTIONS_PER_US)
    return "solve %d us of wall-clock emulation (not a board figure)" % verdict.difference


def judge(data, icount):
    """Print the problems and the verdict line; returns the Verdict (None
    when no complete report arrived)."""
    if data is None:
        print("run: FAIL: no complete report", file=sys.stderr)
        return None
    verdict = report.Verdict(data)
    for p in verdict.problems:
        print("run: " + p, file=sys.stderr)
    if verdict.ok:
        print("run: PASS (checked: %s); %s" % (report.CHECKED, solve_time(verdict, icount)),
              file=sys.stderr)
    else:
        print("run: FAIL (checked: %s; %d problem%s)"
              % (report.CHECKED, len(verdict.problems), "" if len(verdict.problems) == 1 else "s"),
              file=sys.stderr)
    return verdict


def results(verdict, icount):
    """The figures to keep across commits, as a JSON-ready dict."""
    diff = verdict.difference if verdict else None
    return {
        "verdict": "pass" if verdict and verdict.ok else "fail",
        "problems": verdict.problems if verdict else ["no complete report"],
        "clock": "instructions" if icount else "wall-clock emulation",
        "start_us": verdict.start if verdict else None,
        "end_us": verdict.end if verdict else None,
        "difference_us": diff,
        "instructions": diff * INSTRUCTIONS_PER_US if icount and diff is not None else None,
        "values": verdict.values if verdict else [],
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("elf", nargs="?", default="build/lubench.elf", help="the image (default: %(default)s)")
    ap.add_argument("--icount", action="store_true", help="deterministic instruction clock")
    ap.add_argument("--timeout", type=float, default=120, help="seconds to wait for the report")
    ap.add_argument("--check", metavar="FILE", help="judge a captured report instead of booting the image")
    ap.add_argument("--json", metavar="PATH", help="where to write the results (default: run.json beside the ELF)")
    args = ap.parse_args()

    json_path = args.json
    if args.check:
        with open(args.check, "rb") as f:
            data = f.read()
    else:
        json_path = json_path or os.path.join(os.path.dirname(args.elf) or ".", "run.json")
        try:
            data = qemu.show_run("run", args.elf, report.complete, args.timeout, icount=args.icount)
        except KeyboardInterrupt:
            print("\nrun: interrupted", file=sys.stderr)
            return 130
    verdict = judge(data, args.icount)
    if json_path and not qemu.write_json("run", json_path, results(verdict, args.icount)):
        return 1
    return 0 if verdict and verdict.ok else 1


if __name__ == "__main__":
    sys.exit(main())
