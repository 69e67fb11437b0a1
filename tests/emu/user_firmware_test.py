#!/usr/bin/env python3
"""Boot firmware images of a user's kind (built on the library as outside
projects) under QEMU, type into them, and check what a user sees.

  user_firmware_test.py blink-echo BLINK_ECHO_ELF    the example: LED and echo
  user_firmware_test.py startup STARTUP_CONTRACT_ELF main starts with the runtime ready
  user_firmware_test.py faults FAULT_REPORTS_ELF     one report per exception, then a halt"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402
from console import Console  # noqa: E402
from qemu import gdb_values, gdb_words  # noqa: E402

GPLEV0 = 0x20200034
CLO = 0x20003004
LED_BIT = 1 << 16
BOOT_S = 30


def blink_echo(path, check):
    """GPIO16 follows each digitalWrite, alternating, a half period apart;
    each typed line comes back."""
    banner = b"blink and echo: type a line\n"
    with Console(path, gdb=True) as board:
        if not check(board.wait_for(lambda d: d == banner, BOOT_S), "the banner arrives", board.output()):
            return
        steps = []
        for _ in range(4):
            steps += ["continue", "p/x $r0", "p/x $r1", "finish", "x/wx %#x" % GPLEV0, "x/wx %#x" % CLO]
        out = board.gdb("break digitalWrite", *steps, "delete", "detach")
        values, words = gdb_values(out), gdb_words(out)
        pins, levels = values[0::2], values[1::2]
        lit = [bool(w & LED_BIT) for w in words[0::2]]
        times = words[1::2]
        check(len(pins) == 4 and set(pins) == {16}, "digitalWrite drives GPIO16", pins)
        check(len(levels) == 4 and all(a != b for a, b in zip(levels, levels[1:])),
              "the level alternates from call to call", levels)
        check(lit == [bool(v) for v in levels], "GPLEV0 bit 16 shows each level written", (lit, levels))
        gaps = [b - a for a, b in zip(times, times[1:])]
        check(len(gaps) == 3 and all(g >= 250000 for g in gaps), "at least 250 ms between toggles", gaps)

        lines = [b"hello\n", b"a longer line, with punctuation: 1.5 %d %s!\n"]
        expected = banner
        for line in lines:
            board.type(line)
            expected += b"echo: " + line
            ok = board.wait_for(lambda d, e=expected: d == e or len(d) > len(e), 10)
            check(ok and board.output() == expected, "typed %r comes back as 'echo: ...'" % line,
                  board.output()[len(banner):])


def startup(path, check):
    """The contract's program: constructors ran with the VFP unit on, the
    cache is on, the LED lit, delay and uart0_gets work, and a return from
    main flushes stdio."""
    head = b"area 7.0686 constructed 2\nicache 1 led 0\ndelay ok\nline? \n"
    with Console(path) as board:
        ok = board.wait_for(lambda d: d.endswith(b"line? \n") or b"FAULT" in d, BOOT_S)
        check(ok and board.output() == head, "the first lines: constructors ran once each, a "
              "double printed, instruction cache on, LED lit, delay long enough", board.output())
        board.type(b"typed words\n")
        expected = head + b"got typed words\nbye"
        board.wait_for(lambda d: d.endswith(b"bye") or b"FAULT" in d, 10)
        check(board.quiet_for(0.5) == expected, "the typed line comes back; the unterminated "
              "last printf is flushed by the return from main; nothing else follows", board.output())


# Per selector: the report's pattern (the address of the instruction is
# checked separately) and the processor mode it halts in.
FAULTS = {
    b"u": (r"undefined instruction at (0x[0-9a-f]{8})", 0x1B),
    b"p": (r"prefetch abort at (0x[0-9a-f]{8}), IFAR 0x40000000, IFSR 0x00000008", 0x17),
    b"d": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x00000008", 0x17),
    b"w": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x00000008", 0x17),
    b"s": (r"unexpected SWI at (0x[0-9a-f]{8})", 0x13),
    b"i": (r"unexpected IRQ at (0x[0-9a-f]{8})", 0x12),
    b"f": (r"unexpected FIQ at (0x[0-9a-f]{8})", 0x11),
}
PSR_MODE = 0x1F
PSR_IF = 0xC0


def faults(path, check):
    """Each exception kind: one line naming it and the address of the
    instruction concerned, after the banner that shows the one boot; then the
    core stays in the exception's mode, interrupts masked, in report_fault."""
    syms = elf.symbols(path)

    def within(name):
        start, size, _ = syms[name]
        return lambda a: start <= a < start + size

    # Where each report must point: the instruction itself, or the driver
    # call the fault struck in.
    at = {
        b"u": lambda a: a == syms["undefined_here"][0],
        b"p": lambda a: a == 0x40000000,
        b"d": lambda a: a == syms["load_here"][0],
        b"w": within("Serial_write"),
        b"s": lambda a: a == syms["swi_here"][0],
        b"i": within("uart0_getc"),
        b"f": within("uart0_getc"),
    }
    banner = b"fault reports: u p d w s i f?\n"
    for key, (pattern, mode) in FAULTS.items():
        with Console(path, gdb=True) as board:
            if not check(board.wait_for(lambda d: d == banner, BOOT_S), "%s: the banner arrives" % key.decode(),
                         board.output()):
                continue
            board.type(key)
            board.wait_for(lambda d: d.endswith(b"\n") and len(d) > len(banner), 10)
            data = board.quiet_for(0.5)
            m = re.fullmatch(re.escape(banner) + b"FAULT: " + pattern.encode() + b"\n", data)
            check(m is not None, "%s: one boot, then one report: FAULT: %s" % (key.decode(), pattern), data)
            if m:
                address = int(m.group(1), 16)
                check(at[key](address), "%s: the address is the faulting instruction's" % key.decode(), hex(address))
            cpsr, pc = gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "kill"))[:2] or (0, 0)
            check(cpsr & PSR_MODE == mode and cpsr & PSR_IF == PSR_IF,
                  "%s: halted in mode %#x with IRQ and FIQ masked" % (key.decode(), mode), hex(cpsr))
            check(within("report_fault")(pc), "%s: halted in report_fault" % key.decode(), hex(pc))


def main():
    what, path = sys.argv[1], sys.argv[2]
    check = Checks()
    {"blink-echo": blink_echo, "startup": startup, "faults": faults}[what](path, check)
    check.exit()


if __name__ == "__main__":
    main()
