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

    if not os.path.exists(args.elf):
        print("bench: %s does not exist; run make first" % args.elf, file=sys.stderr)
        return 2

    def show(chunk):
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()

    with qemu.Board(args.elf, icount=True) as board:
        done = board.wait_for(finished, args.timeout, on_bytes=show)
        data = board.output()
        qemu_says = board.stop()
    if not done:
        print("bench: no verdict within %g s (%d bytes received)%s"
              % (args.timeout, len(data), "; QEMU said: " + qemu_says.strip() if qemu_says.strip() else ""),
              file=sys.stderr)
        return 1
    return 0 if PASS in data and FAIL not in data else 1


if __name__ == "__main__":
    sys.exit(main())
