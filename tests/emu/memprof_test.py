#!/usr/bin/env python3
"""The memory profiler counts exactly what a small image does: the test
image's probe_accesses (tests/image/memprof_probe.cpp) makes 1,000 vldm of
four doubles, a vstm of four, four word loads in one cache set, two literal
loads, ten byte stores, a push and a pop, and calls a function that loads a
word. Each image is profiled twice, and
the two profiles must be the same.

  memprof_test.py PLUGIN PROBE_ELF PROBE_NO_MMU_ELF"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import qemu  # noqa: E402
from check import Checks  # noqa: E402

FUNCTION = "probe_accesses"
# push, ldr, mov, 1,000 x (vldm, subs, bne), vstm, 4 x (add, ldr), bl, the
# callee's ldr and bx, ldr, mov, 10 strb, pop
INSTRUCTIONS = 3 + 3000 + 1 + 8 + 3 + 2 + 10 + 1


def kind(requests, b1=0, b2=0, b4=0, b8=0):
    return {"requests": requests, "1": b1, "2": b2, "4": b4, "8": b8}


ACCESSES = {
    # literals 2, the four loads of one set, the callee's, the pop's 2 (one request)
    "loads": {"core": kind(8, b4=9), "vfp": kind(1000, b8=4000)},
    # the push's 2 (one request), 10 bytes
    "stores": {"core": kind(11, b1=10, b4=2), "vfp": kind(1, b8=4)},
}

# From an empty cache: the doubles' line fills once and hits 3,999 times;
# the four loads 4 KiB apart fill ways 1-3 and evict way 0, dirty from the
# vstm (round-robin, the counter at 0: invalid ways do not move it); the
# literals' line fills and hits once; the callee's load fills the stack's
# line, which the push missed, and the pop hits twice. Stores miss but for
# the vstm's 4.
ROUND_ROBIN = {"read_hits": 4002, "read_misses": 7, "line_fills": 7, "write_hits": 4,
               "write_misses": 12, "write_backs": 1}


def counts(p):
    return {"loads": p["loads"], "stores": p["stores"]}


def main():
    plugin, probe, probe_no_mmu = sys.argv[1:4]
    check = Checks()

    runs = [qemu.profile(probe_no_mmu, FUNCTION, plugin=plugin) for _ in range(2)]
    p = runs[0]
    check(p["dcache_mode"] == "off", "MMU off: every access uncached", p["dcache_mode"])
    check(p["instructions"] == INSTRUCTIONS, "the window holds the call's %d instructions" % INSTRUCTIONS,
          p["instructions"])
    check(counts(p) == ACCESSES, "every access by direction, kind, size and request", counts(p))
    check(p["doubles"] == {"loaded": 4000, "stored": 4, "moved": 4004}, "doubles moved", p["doubles"])
    check(p["bus"] == {"requests": 1020, "beats": 4025}, "uncached: a request per memory instruction, a beat "
          "per access", p["bus"])
    check(runs[1] == runs[0], "a second run counts the same")

    runs = [qemu.profile(probe, FUNCTION, plugin=plugin) for _ in range(2)]
    p = runs[0]
    check(p["dcache_mode"] == "random", "MMU and data cache on, SCTLR.RR clear: random replacement",
          p["dcache_mode"])
    check(counts(p) == ACCESSES, "the same accesses with the cache on", counts(p))
    check(p["dcache"]["read_misses"] == 7 and p["dcache"]["write_misses"] == 12,
          "random: the same fills and write misses", p["dcache"])
    check(runs[1] == runs[0], "a second run counts the same, random victims included")

    p = qemu.profile(probe, FUNCTION, cache="round-robin", plugin=plugin)
    check(p["dcache"] == ROUND_ROBIN, "round-robin: fills, hits, write misses and the one write-back",
          p["dcache"])
    check(p["bus"] == {"requests": 7 + 1 + 12, "beats": 4 * (7 + 1) + 12},
          "cached: line fills and write-backs of 4 beats, write misses of one", p["bus"])
    check.exit()


if __name__ == "__main__":
    main()
