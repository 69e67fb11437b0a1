#!/usr/bin/env python3
"""Boot firmware images of a user's kind (built on the library as outside
projects) under QEMU, type into them, and check what a user sees.

  user_firmware_test.py blink-echo BLINK_ECHO_ELF    the example: LED and echo
  user_firmware_test.py startup STARTUP_CONTRACT_ELF main starts with the runtime ready
  user_firmware_test.py faults FAULT_REPORTS_ELF     one report per exception, then a halt
  user_firmware_test.py board BOARD_REPORT_ELF       the board from raspi0's VideoCore, the start-up's
                                                     LED and UART divisors"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402
from console import Console  # noqa: E402
import qemu  # noqa: E402
import register_trace_test  # noqa: E402
from qemu import gdb_values, gdb_words  # noqa: E402

GPLEV1 = 0x20200038
CLO = 0x20003004
LED_PIN = 47                   # the emulated Zero's status LED, lit when low
LED_BIT = 1 << (LED_PIN - 32)  # in GPLEV1
BOOT_S = 30


def blink_echo(path, check):
    """The model's LED (GPIO47 on the emulated Zero) follows each
    digitalWrite, alternating, a half period apart; each typed line comes
    back."""
    banner = b"blink and echo on a Pi Zero: type a line\n"
    with Console(path, gdb=True) as board:
        if not check(board.wait_for(lambda d: d == banner, BOOT_S), "the banner names the model", board.output()):
            return
        steps = []
        for _ in range(4):
            steps += ["continue", "p/x $r0", "p/x $r1", "finish", "x/wx %#x" % GPLEV1, "x/wx %#x" % CLO]
        out = board.gdb("break digitalWrite", *steps, "delete", "detach")
        values, words = gdb_values(out), gdb_words(out)
        pins, levels = values[0::2], values[1::2]
        lit = [bool(w & LED_BIT) for w in words[0::2]]
        times = words[1::2]
        check(len(pins) == 4 and set(pins) == {LED_PIN}, "digitalWrite drives GPIO47", pins)
        check(len(levels) == 4 and all(a != b for a, b in zip(levels, levels[1:])),
              "the level alternates from call to call", levels)
        check(lit == [bool(v) for v in levels], "GPLEV1 bit 15 shows each level written", (lit, levels))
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


GPIO = 0x20200000
GPFSEL1, GPFSEL4 = GPIO + 0x04, GPIO + 0x10
GPSET0, GPSET1, GPCLR0, GPCLR1 = GPIO + 0x1C, GPIO + 0x20, GPIO + 0x28, GPIO + 0x2C
UART_IBRD, UART_FBRD = 0x20201024, 0x20201028
FSEL_OUTPUT = 0b001
BOARD_LINE = re.compile(rb"board: revision (0x[0-9a-f]{8}) model ([^\n]+) memory (0x[0-9a-f]{8}) (0x[0-9a-f]{8}) "
                        rb"clocks arm (\d+) core (\d+) uart (\d+)\n")
VIDEOCORE_LINE = re.compile(rb"videocore: revision (0x[0-9a-f]{8}) memory (0x[0-9a-f]{8}) (0x[0-9a-f]{8}) "
                            rb"clocks arm (\d+) core (\d+) uart (\d+)\n")
UNIMP_WRITE = re.compile(r"(bcm2835-i2c1|bcm2835-spi0): unimplemented device write \(size 4, offset (0x[0-9a-f]+), "
                         r"value (0x[0-9a-f]+)\)")


def pl011_divisors(clock, baud):
    """IBRD and FBRD: clock / (16 x baud) to the nearest 64th, in exact fractions."""
    sixty_fourths = (8 * clock + baud) // (2 * baud)
    return sixty_fourths >> 6, sixty_fourths & 63


def field(word, pin):
    return (word >> (3 * (pin % 10))) & 7


def board(path, check):
    """What raspi0's VideoCore reports, through the board API and through
    the image's own query; the I2C and SPI dividers from its core clock; then
    the start-up followed from _start to main: GPIO47 made an output and
    driven low, GPIO16 never driven nor made an output, UART0's divisors from
    the reported UART clock."""
    with qemu.Board(path, log_errors=True) as run:
        ok = run.wait_for(lambda d: b"videocore:" in d and d.endswith(b"\n") or b"FAULT" in d, BOOT_S)
        out = run.output()
        log = run.error_log() if ok else ""
    ours, theirs = BOARD_LINE.match(out), VIDEOCORE_LINE.search(out)
    if not check(ok and ours and theirs, "the image reports the board twice, no warning first", out):
        return
    revision, base, size = (int(theirs.group(i), 16) for i in (1, 2, 3))
    arm, core, uart = (int(theirs.group(i)) for i in (4, 5, 6))
    check((revision, base, size, uart) == (0x920092, 0, 0x1C000000, 3000000),
          "raspi0 reports revision 0x920092, 448 MiB from 0 and a 3 MHz UART clock",
          (hex(revision), hex(base), hex(size), uart))
    check(arm > 0 and core > 0, "it reports ARM and core clocks", (arm, core))
    reported = [int(ours.group(i), 16) for i in (1, 3, 4)] + [int(ours.group(i)) for i in (5, 6, 7)]
    check(reported == [revision, base, size, arm, core, uart],
          "the board API holds what the VideoCore reports", (reported, [revision, base, size, arm, core, uart]))
    check(ours.group(2) == b"Pi Zero", "the model is a Pi Zero", ours.group(2))
    check(b"led: pin 47 lit 0\n" in out, "its status LED: GPIO47, lit when low", out)

    i2c_div = max(2, -(-core // 100000))
    i2c_div += i2c_div & 1
    spi_div = 2
    while spi_div < -(-core // 1000000):
        spi_div *= 2
    check(b"buses: i2c %d spi %d\n" % (core // i2c_div, core // spi_div) in out,
          "Wire1_setClock(100 kHz) and SPI0_setClock(1 MHz) give the rates of the reported core clock", out)
    writes = [(m.group(1), int(m.group(2), 16), int(m.group(3), 16)) for m in UNIMP_WRITE.finditer(log)]
    check(writes == [("bcm2835-i2c1", 0x14, i2c_div), ("bcm2835-spi0", 0x08, spi_div & 0xFFFF)],
          "BSC1 DIV gets %d and SPI0 CLK %d, from the %d Hz core clock" % (i2c_div, spi_div, core), writes)

    after = {"GPFSEL1": "*(unsigned int *)%#x" % GPFSEL1, "GPFSEL4": "*(unsigned int *)%#x" % GPFSEL4,
             "GPLEV1": "*(unsigned int *)%#x" % GPLEV1, "IBRD": "*(unsigned int *)%#x" % UART_IBRD,
             "FBRD": "*(unsigned int *)%#x" % UART_FBRD}
    record, observed, _ = register_trace_test.follow(path, None, {}, after)
    gpio = [(g["op"], g["address"], g["value"]) for g in record["gpio"]]
    a = record["after"]
    check(field(a["GPFSEL4"], 47) == FSEL_OUTPUT, "at main GPIO47 is an output", hex(a["GPFSEL4"]))
    check(a["GPLEV1"] & LED_BIT == 0, "at main GPIO47 is low: the Zero's LED is lit", hex(a["GPLEV1"]))
    drives = [(op, address, value) for op, address, value in gpio if address in (GPSET0, GPSET1, GPCLR0, GPCLR1)]
    check(drives == [("W", GPCLR1, LED_BIT)], "the start-up drives one pin: GPIO47 low through GPCLR1",
          [(op, hex(address), hex(value)) for op, address, value in drives])
    check(all(field(v, 16) != FSEL_OUTPUT for op, address, v in gpio if op == "W" and address == GPFSEL1)
          and field(a["GPFSEL1"], 16) != FSEL_OUTPUT, "GPIO16 is never made an output", hex(a["GPFSEL1"]))
    ibrd, fbrd = pl011_divisors(uart, 115200)
    check((a["IBRD"], a["FBRD"]) == (ibrd, fbrd),
          "UART0 at 115200 from the reported %d Hz clock: IBRD %d, FBRD %d" % (uart, ibrd, fbrd), (a["IBRD"], a["FBRD"]))
    uart_writes = [(address, value) for op, address, value in observed if op == "W" and address in (UART_IBRD, UART_FBRD)]
    check(uart_writes == [(UART_IBRD, ibrd), (UART_FBRD, fbrd)], "each divisor is written once", uart_writes)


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
    {"blink-echo": blink_echo, "startup": startup, "faults": faults, "board": board}[what](path, check)
    check.exit()


if __name__ == "__main__":
    main()
