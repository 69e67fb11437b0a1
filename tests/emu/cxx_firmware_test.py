#!/usr/bin/env python3
"""Boot C++ firmware images of a user's kind (tests/firmware, built as an
outside project) under QEMU and check what they print, line by line, and
the machine as main finds it.

  cxx_firmware_test.py library CXX_LIBRARY_ELF     the C++ library, atomics, ARMv6, RunFast
  cxx_firmware_test.py teardown TEARDOWN_ELF       exit's order across two units
  cxx_firmware_test.py heap HEAP_RESERVE_ELF       a full heap survives a deep call chain
  cxx_firmware_test.py main-state ELF              stack, mode, masks, FPSCR, argc/argv at main
  cxx_firmware_test.py fpu-constructor ELF         a constructor that needs the VFP unit, run after it is on
  cxx_firmware_test.py c-only C_ONLY_ELF           a project in C alone
  cxx_firmware_test.py iostream CXX_IOSTREAM_ELF   std::cout and std::cerr
  cxx_firmware_test.py c-library C_LIBRARY_ELF INPUT  printf and scanf conversions, entropy per boot"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import elf  # noqa: E402
from check import Checks, as_text  # noqa: E402
from console import Console  # noqa: E402
from qemu import Board, gdb_values  # noqa: E402

BOOT_S = 30
STACK_TOP = 0x6400000
MIB = 1 << 20
PSR_MODE, PSR_SVC, PSR_IF = 0x1F, 0x13, 0xC0
FPSCR_FZ, FPSCR_DN = 1 << 24, 1 << 25
FPSCR_CONTROL = 0x03FF9F00  # DN, FZ, RMode, Stride, Len, the six trap enables
VFP = re.compile(r"^(v|f)[a-z]")


def lines_match(check, data, expected, what):
    """Each expected line against the one printed, so a failure names it."""
    got = as_text(data).split("\n")
    for i, line in enumerate(expected):
        found = got[i] if i < len(got) else "(missing)"
        check(found == line, "%s line %d: %r" % (what, i + 1, line), found)
    check(len(got) == len(expected), "%s: nothing follows" % what, got[len(expected):])


LIBRARY = [
    "C++ library",
    "argc 0 argv[0] null",
    "new 7 5 3 9 aligned 1 made 2",
    "deleted made 0",
    "vector 100 sorted 1 front 0 back 99 odd 50",
    "string lubench!!! size 10",
    "map one=1 three=3 two=2 ",
    "shared 12 now 1 corners 7 function 42 6",
    "static 42 42 first called 1",
    "atomic 31 1 0 1 0 1 4 4294967296 lock-free 1",
    "armv6 masked 1 rev 44332211 halves 33441122 exclusive 40 42",
    "snprintf 28  3.14|42  |ok|-1234567890123",
    "getentropy 0, 257 bytes -1 EIO",
    "runfast subnormal flushed nan 7ff8000000000000",
    "done",
    "",
]


def library(path, check):
    with Console(path) as board:
        board.wait_for(lambda d: d.endswith(b"done\n") or b"FAULT" in d, BOOT_S)
        lines_match(check, board.quiet_for(0.3), LIBRARY, "C++ library")
    # Atomics are inline ARMv6 exclusives with CP15 barriers, not calls.
    funcs = elf.disassembly(path)
    body = [m for name, code in funcs.items() if "atomics" in name for m, _ in code]
    check("ldrex" in body and "strex" in body and "ldrexb" in body and "ldrexd" in body,
          "std::atomic compiles to ldrex/strex (word, byte, doubleword)", sorted(set(body))[:20])
    check(not any(name.startswith(("__atomic_", "__sync_")) for name in funcs),
          "no out-of-line atomic helper is linked")


TEARDOWN = [
    "make main global",
    "make other global",
    "main",
    "make main local static",
    "make other local static",
    "main returns",
    "unmake other local static",
    "atexit registered second",
    "unmake main local static",
    "atexit registered first",
    "unmake other global",
    "unmake main global",
    "destructor attribute, then the flush",
]


def teardown(path, check):
    with Console(path) as board:
        board.wait_for(lambda d: d.endswith(b"the flush") or b"FAULT" in d, BOOT_S)
        lines_match(check, board.quiet_for(0.5), TEARDOWN, "teardown")


HEAP = [
    "heap full: malloc returned null yes, {blocks} blocks",
    "heap end just below the limit",
    "call chain: 96 frames, within the reserve yes",
    "heap blocks damaged: 0",
    "",
]


def heap(path, check):
    syms = elf.symbols(path)
    size, limit = syms["__stack_size"][0], syms["__heap_limit"][0]
    check(size == 2 * MIB and limit == STACK_TOP - 3 * MIB,
          "STACK_SIZE 0x200000: a 2 MiB reserve, the heap limit 1 MiB (the guard) below it",
          (hex(size), hex(limit)))
    with Console(path) as board:
        board.wait_for(lambda d: b"damaged" in d and d.endswith(b"\n") or b"FAULT" in d, 60)
        data = board.quiet_for(0.3)
    m = re.match(rb"heap full: malloc returned null yes, (\d+) blocks\n", data)
    blocks = m.group(1).decode() if m else "?"
    check(m is not None and int(blocks) > 90, "about 96 MiB of blocks, the last 64 bytes", blocks)
    lines_match(check, data, [line.format(blocks=blocks) for line in HEAP], "heap")


def main_state(path, check):
    """One stop at main's first instruction: the stack top, Supervisor mode,
    IRQ and FIQ masked, RunFast with no trap enabled, argc 0, argv[0] null."""
    with Board(path, gdb=True, halted=True) as board:
        out = board.gdb("break *main", "continue", "p/x $sp", "p/x $cpsr", "p/x $fpscr", "p/x $r0",
                        "p/x *(unsigned int *)$r1", "kill")
    values = gdb_values(out)
    if not check(len(values) == 5, "gdb stops at main and reads the registers", out[-1500:]):
        return
    sp, cpsr, fpscr, argc, argv0 = values
    check(sp == STACK_TOP, "main is entered on the stack top, 0x6400000", hex(sp))
    check(cpsr & PSR_MODE == PSR_SVC, "in Supervisor mode", hex(cpsr))
    check(cpsr & PSR_IF == PSR_IF, "with IRQ and FIQ masked", hex(cpsr))
    check(fpscr & FPSCR_CONTROL == FPSCR_FZ | FPSCR_DN,
          "FPSCR: FZ and DN set, round to nearest, no exception trap enabled", hex(fpscr))
    check(argc == 0 and argv0 == 0, "argc 0, argv pointing at a null pointer", (argc, hex(argv0)))


def fpu_constructor(path, check):
    """The start-up contract's floating-point constructor really uses the
    VFP unit (not folded at compile time): the test of its order means
    something."""
    funcs = elf.disassembly(path)
    ctors = [name for name in funcs if name.startswith("_GLOBAL__sub_I_")]
    vfp = [m for name in ctors for m, _ in funcs[name] if VFP.match(m)]
    check(ctors and any(m in ("vmul.f64", "fmuld") for m in vfp),
          "the global constructor multiplies on the VFP unit", (ctors, vfp[:8]))


def iostream(path, check):
    """std::cout and std::cerr, with manipulators, then exit's flush."""
    with Console(path) as board:
        board.wait_for(lambda d: d.endswith(b"no line feed") or b"FAULT" in d, BOOT_S)
        lines_match(check, board.quiet_for(0.3), ["iostream lubench 42 2.500", "cerr ff", "no line feed"],
                    "iostream")


def c_only(path, check):
    """A project in C alone: printf of a double, a delay, main's arguments,
    and exit's flush of an unterminated line."""
    with Console(path) as board:
        board.wait_for(lambda d: d.endswith(b"bye") or b"FAULT" in d, BOOT_S)
        lines_match(check, board.quiet_for(0.3),
                    ["C only: argc 0 argv[0] null", "half 0.50 waited ok", "bye"], "C only")


# Each C99/C11 conversion and what it must print: "printf <conversion>|<text>".
PRINTF = [
    ("%zu", "42"), ("%zd", "-42"), ("%jd", "-9007199254740993"), ("%td", "-7"), ("%hhd", "-1"),
    ("%hd", "10964"), ("%lld", "-1234567890123"), ("%a", "0x1p+0"), ("%La", "0x1p+0"),
    ("%e", "1.234568e+04"), ("%g", "0.0001234 1e+20"), ("%f", "2.500000"), ("%#x", "0xff 0377"),
    ("%*.*f", "   3.142|"), ("%%", "100%"), ("%1$s", "hello world"),
    ("%zu %s", "size=42, name=vector"),
]
# The scanf counterparts: "scanf <conversion>|<items converted> <values>".
SCANF = [
    ("%zu", "1 42"), ("%zd", "1 -42"), ("%jd", "1 -9007199254740993"), ("%td", "1 -7"), ("%hhd", "1 -1"),
    ("%hd", "1 4464"), ("%lld", "1 -1234567890123"), ("%le", "1 1500"), ("%g", "1 0.25"), ("%x", "1 255"),
    ("%%%7s%n", "1 longwor 9"), ("%2$d", "2 9 5"),
]
# What picolibc 1.8 as Debian builds it does not do (docs/libraries.md, "The C
# library"): printf's %n stores nothing (the build leaves it out, as a
# format-string attack's tool), scanf reads no hexadecimal floating point.
# Checked as they are, so that a library that gains them is noticed.
MISSING = [("printf", "%n", "abc%n 0"), ("scanf", "%la", "0 0")]


def c_library(path, input_path, check):
    """Every conversion of the table in the emulator, and two boots whose
    std::random_device and arc4random values differ (QEMU's generator
    model gives the host's random bytes)."""
    randoms = []
    for boot in (1, 2):
        done = subprocess.run([sys.executable, RUNNER, "test", path, "--input", input_path],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = as_text(done.stdout)
        check(done.returncode == 0, "boot %d: main returns 0 at the end of input" % boot, out[-300:])
        got = dict(line.split("|", 1) for line in out.split("\n") if "|" in line)
        if boot == 1:
            for kind, table in (("printf", PRINTF), ("scanf", SCANF)):
                for conversion, expected in table:
                    key = "%s %s" % (kind, conversion)
                    check(got.get(key) == expected, "%s gives %r" % (key, expected), got.get(key))
            for kind, conversion, as_is in MISSING:
                key = "%s %s" % (kind, conversion)
                check(got.get(key) == as_is, "%s: still missing, as the README says" % key, got.get(key))
        m = re.search(r"^random_device (\d+) (\d+)\narc4random (\d+)$", out, re.M)
        check(m is not None, "boot %d: random_device and arc4random give values" % boot, out[-300:])
        randoms.append(m.groups() if m else None)
    if all(randoms):
        (a1, b1, c1), (a2, b2, c2) = randoms
        check(a1 != b1, "two random_device calls differ", randoms)
        check((a1, b1) != (a2, b2) and c1 != c2, "two boots give different random values", randoms)


RUNNER = os.path.join(HERE, "..", "..", "tools", "qemu.py")


def main():
    if sys.argv[1] == "c-library":
        check = Checks()
        c_library(sys.argv[2], sys.argv[3], check)
        check.exit()
    what, path = sys.argv[1], sys.argv[2]
    check = Checks()
    {"library": library, "teardown": teardown, "heap": heap, "main-state": main_state,
     "fpu-constructor": fpu_constructor, "c-only": c_only,
     "iostream": iostream}[what](path, check)
    check.exit()


if __name__ == "__main__":
    main()
