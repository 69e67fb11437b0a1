#!/usr/bin/env python3
"""Boot the solver benchmark image under QEMU's instruction clock, show its
table as it arrives, and exit 0 only if it ends in "bench: PASS".

  tools/bench.py [--timeout S] [ELF]

With -icount shift=0,sleep=off every instruction advances the virtual clock
by 1 ns, so the image's timer differences are instruction counts and the
figures repeat exactly."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu  # noqa: E402

PASS = b"bench: PASS\n"
FAIL = b"bench: FAIL"


def finished(data):
    return PASS in data or (FAIL in data and data.endswith(b"\n"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("elf", nargs="?", default="build/lubench_bench.elf")
    ap.add_argument("--timeout", type=float, default=300, help="seconds to wait for the verdict")
    args = ap.parse_args()

    data = qemu.show_run("bench", args.elf, finished, args.timeout, icount=True)
    if data is None:
        return 1
    return 0 if PASS in data and FAIL not in data else 1


if __name__ == "__main__":
    sys.exit(main())
