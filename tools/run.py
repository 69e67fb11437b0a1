#!/usr/bin/env python3
"""Boot the lubench image in QEMU (raspi0), show its serial report as it
arrives, and exit 0 once the report's last line is complete and well formed.

  tools/run.py [--icount] [--timeout S] [ELF]

--icount makes the virtual clock count instructions (1 us = 1000
instructions), so the timings repeat exactly; wall-clock emulation times
say nothing about the board."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu    # noqa: E402
import report  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("elf", nargs="?", default="build/lubench.elf")
    ap.add_argument("--icount", action="store_true", help="deterministic instruction clock")
    ap.add_argument("--timeout", type=float, default=120, help="seconds to wait for the report")
    args = ap.parse_args()

    data = qemu.show_run("run", args.elf, report.complete, args.timeout, icount=args.icount)
    if data is None:
        return 1
    wrong = report.problems(data)
    for p in wrong:
        print("run: " + p, file=sys.stderr)
    if not wrong:
        _, _, diff = report.timings(data)
        clock = "instructions: %d" % (diff * 1000) if args.icount else "wall-clock emulation, not a board figure"
        print("run: report complete; solve took %d us (%s)" % (diff, clock), file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
