#!/usr/bin/env python3
"""Boot firmware images of a user's kind (built on the library as outside
projects) under QEMU, type into them, and check what a user sees.

  user_firmware_test.py blink-echo BLINK_ECHO_ELF    the example: LED and echo
  user_firmware_test.py startup STARTUP_CONTRACT_ELF main starts with the runtime ready
  user_firmware_test.py faults FAULT_REPORTS_ELF     one report per exception, then a halt
  user_firmware_test.py faults-no-mmu FAULT_REPORTS_ELF   the same in an image built with NO_MMU
  user_firmware_test.py memory MEMORY_PROTECTION_ELF  the MMU on: what its map forbids is reported
  user_firmware_test.py no-mmu MEMORY_PROTECTION_ELF  built with NO_MMU: the MMU stays off"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402
from console import Console  # noqa: E402
import qemu  # noqa: E402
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
# checked separately) and the processor mode it halts in. The status of an
# access to 0x40000000: with the MMU on a translation fault (section), 5;
# with it off an external abort, 8.
FAULTS = {
    b"u": (r"undefined instruction at (0x[0-9a-f]{8})", 0x1B),
    b"p": (r"prefetch abort at (0x[0-9a-f]{8}), IFAR 0x40000000, IFSR 0x0000000{status}", 0x17),
    b"d": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x0000000{status}", 0x17),
    b"w": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x0000000{status}", 0x17),
    b"s": (r"unexpected SWI at (0x[0-9a-f]{8})", 0x13),
    b"i": (r"unexpected IRQ at (0x[0-9a-f]{8})", 0x12),
    b"f": (r"unexpected FIQ at (0x[0-9a-f]{8})", 0x11),
}
PSR_MODE = 0x1F
PSR_IF = 0xC0


def faults(path, check, status=5):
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
            pattern = pattern.replace("{status}", str(status))
            m = re.fullmatch(re.escape(banner) + b"FAULT: " + pattern.encode() + b"\n", data)
            check(m is not None, "%s: one boot, then one report: FAULT: %s" % (key.decode(), pattern), data)
            if m:
                address = int(m.group(1), 16)
                check(at[key](address), "%s: the address is the faulting instruction's" % key.decode(), hex(address))
            cpsr, pc = gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "kill"))[:2] or (0, 0)
            check(cpsr & PSR_MODE == mode and cpsr & PSR_IF == PSR_IF,
                  "%s: halted in mode %#x with IRQ and FIQ masked" % (key.decode(), mode), hex(cpsr))
            check(within("report_fault")(pc), "%s: halted in report_fault" % key.decode(), hex(pc))


SCTLR_M, SCTLR_C, SCTLR_Z, SCTLR_I, SCTLR_XP = 1 << 0, 1 << 2, 1 << 11, 1 << 12, 1 << 23
PSR_ABORT = 0x17


def sctlr_at_main(path):
    with qemu.Board(path, gdb=True, halted=True) as board:
        values = gdb_values(board.gdb("break main", "continue", "p/x $SCTLR_S", "kill"))
    return values[0] if values else 0


# Per selector: the report after the banner, with the address of the
# instruction (group 1) and the fault address (group 2), and where each must
# point, by the ELF's symbols.
MEMORY_FAULTS = {
    b"r": (r"null pointer read at (0x[0-9a-f]{8}), DFAR (0x00000000), DFSR 0x00000007",
           lambda s, a: a == s["read_here"][0], lambda s, f: True),
    b"w": (r"null pointer write at (0x[0-9a-f]{8}), DFAR (0x00000000), DFSR 0x00000807",
           lambda s, a: a == s["write_here"][0], lambda s, f: True),
    b"c": (r"null pointer call at (0x00000000), IFAR (0x00000000), IFSR 0x00000007",
           lambda s, a: True, lambda s, f: True),
    b"s": (r"stack overflow at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x00000805",
           lambda s, a: s["recurse"][0] <= a < s["recurse"][0] + s["recurse"][1],
           lambda s, f: s["__stack_limit"][0] - 256 <= f < s["__stack_limit"][0]),
    b"o": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["read_here"][0]),
    b"k": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["constants_here"][0] + 4),
    b"x": (r"jump to memory never executed at (0x[0-9a-f]{8}), IFAR (0x[0-9a-f]{8}), IFSR 0x0000000f",
           lambda s, a: a == s["code_in_ram"][0], lambda s, f: f == s["code_in_ram"][0]),
    b"e": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["__ro_end"][0] - 4),
}
MEMORY_BANNER = b"memory protection: r w c s o k x e p?\n"
PERIPHERALS_OK = b"gpio 1 0 timer ok ram ok\nno fault\n"


def run_selector(path, key, check, gdb=False):
    """Boot, type key, and return the console (still running) and what
    followed the banner, once a line has come and then nothing for 0.5 s."""
    board = Console(path, gdb=gdb)
    if not check(board.wait_for(lambda d: d == MEMORY_BANNER, BOOT_S), "%s: the banner arrives" % key.decode(),
                 board.output()):
        return board, None
    board.type(key)
    board.wait_for(lambda d: d.endswith(b"\n") and len(d) > len(MEMORY_BANNER), 10)
    data = board.quiet_for(0.5)
    return board, data[len(MEMORY_BANNER):] if data.startswith(MEMORY_BANNER) else data


def memory(path, check):
    """The MMU, the data cache, branch prediction and the instruction cache
    are on at main; a null read, write and call, a stack overflow, a write to
    code and to a constant, and a jump into data each give one FAULT line
    naming what happened, reported on the fault stack; UART0, GPIO, the
    system timer and RAM work as without the MMU."""
    syms = elf.symbols(path)
    ro_end = syms["__ro_end"][0]
    check(ro_end > 0x100000 and ro_end % 0x100000, "the read-only part ends past 1 MiB, inside a section",
          hex(ro_end))
    sctlr = sctlr_at_main(path)
    wanted = SCTLR_M | SCTLR_C | SCTLR_Z | SCTLR_I | SCTLR_XP
    check(sctlr & wanted == wanted, "SCTLR at main has M, C, Z, I and XP set", hex(sctlr))

    for key, (pattern, at, fault_address) in MEMORY_FAULTS.items():
        board, data = run_selector(path, key, check, gdb=True)
        with board:
            if data is None:
                continue
            name = key.decode()
            m = re.fullmatch(b"FAULT: " + pattern.encode() + b"\n", data)
            check(m is not None, "%s: one report: FAULT: %s" % (name, pattern), data)
            if m:
                a, f = int(m.group(1), 16), int(m.group(2), 16)
                check(at(syms, a), "%s: the address is the faulting instruction's" % name, hex(a))
                check(fault_address(syms, f), "%s: the fault address is the one accessed" % name, hex(f))
            cpsr, pc, sp = (gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "p/x $sp", "kill")) + [0, 0, 0])[:3]
            check(cpsr & PSR_MODE == PSR_ABORT and cpsr & PSR_IF == PSR_IF,
                  "%s: halted in Abort mode with IRQ and FIQ masked" % name, hex(cpsr))
            start, size, _ = syms["report_fault"]
            check(start <= pc < start + size, "%s: halted in report_fault" % name, hex(pc))
            check(syms["fault_stack"][0] <= sp < syms["fault_stack_top"][0], "%s: on the fault stack" % name, hex(sp))

    board, data = run_selector(path, b"p", check)
    with board:
        check(data == PERIPHERALS_OK, "p: GPIO20 reads back high then low, delay waits long enough on the "
              "system timer, RAM (.bss, the heap, the first word after the read-only part) holds what was "
              "written, UART0 prints it", data)


def no_mmu(path, check):
    """Built with NO_MMU: at main the MMU and branch prediction are off, the
    instruction cache on as without the option; a write through a null
    pointer goes unnoticed as on the bare core; the peripherals work."""
    sctlr = sctlr_at_main(path)
    check(not sctlr & (SCTLR_M | SCTLR_Z | SCTLR_XP) and sctlr & SCTLR_I,
          "SCTLR at main: M, Z and XP clear, I set", hex(sctlr))
    for key, expected in ((b"w", b"no fault\n"), (b"p", PERIPHERALS_OK)):
        board, data = run_selector(path, key, check)
        with board:
            check(data == expected, "%s: %r" % (key.decode(), expected), data)


def main():
    what, path = sys.argv[1], sys.argv[2]
    check = Checks()
    {"blink-echo": blink_echo, "startup": startup, "faults": faults,
     "faults-no-mmu": lambda p, c: faults(p, c, status=8), "memory": memory,
     "no-mmu": no_mmu}[what](path, check)
    check.exit()


if __name__ == "__main__":
    main()
