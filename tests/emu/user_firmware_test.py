#!/usr/bin/env python3
"""Boot firmware images of a user's kind (built on the library as outside
projects) under QEMU, type into them, and check what a user sees.

  user_firmware_test.py blink-echo BLINK_ECHO_ELF    the example: LED and echo
  user_firmware_test.py startup STARTUP_CONTRACT_ELF main starts with the runtime ready
  user_firmware_test.py faults FAULT_REPORTS_ELF     one report per exception, then a halt
  user_firmware_test.py report-channel FAULT_REPORTS_ELF
                                   the exact IRQ address; reports after Serial_end, polled
  user_firmware_test.py outcomes CTEST BUILD_DIR    the firmware tests of tests/firmware:
                                   which pass, which fail and why, the calls panics name;
                                   the runner's own time-out and verdicts; exit drains UART0 first
  user_firmware_test.py board-end BUILD_DIR         without semihosting, as on a board:
                                   exit and panics halt, flushed, with no FAULT line
  user_firmware_test.py run-target CMAKE BUILD_DIR  NAME-run on a terminal: lines typed with
                                   Enter reach the program; Ctrl-A X quits
  user_firmware_test.py board BOARD_REPORT_ELF       the board from raspi0's VideoCore, the start-up's
                                                     LED and UART divisors

  user_firmware_test.py faults-no-mmu FAULT_REPORTS_ELF   the same in an image built with NO_MMU
  user_firmware_test.py memory MEMORY_PROTECTION_ELF  the MMU on: what its map forbids is reported
  user_firmware_test.py no-mmu MEMORY_PROTECTION_ELF  built with NO_MMU: the MMU stays off"""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks, as_text  # noqa: E402
from console import Console  # noqa: E402
import qemu  # noqa: E402
import register_trace_test  # noqa: E402
from qemu import end, gdb_values, gdb_words  # noqa: E402

GPLEV1 = 0x20200038
CLO = 0x20003004
LED_PIN = 47                   # the emulated Zero's status LED, lit when low
LED_BIT = 1 << (LED_PIN - 32)  # in GPLEV1
BOOT_S = 30


def blink_echo(path, check):
    """The model's LED (GPIO47 on the emulated Zero) follows each
    digitalWrite, alternating, a half period apart; each typed line comes
    back. The blink is a repeating alarm, whose deadlines are exactly a
    half period apart: on the instruction clock the debugger's stops take
    no virtual time, so the times read after each call keep those gaps."""
    banner = b"blink and echo on a Pi Zero: type a line\n"
    with Console(path, gdb=True, extra_args=qemu.ICOUNT) as board:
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

        # Lines as a terminal sends them, Enter being CR: each is echoed as
        # typed (CR LF for the Enter), then printed back.
        lines = [b"hello\r", b"a longer line, with punctuation: 1.5 %d %s!\r"]
        expected = banner
        for line in lines:
            board.type(line)
            expected += line[:-1] + b"\r\n" + b"echo: " + line[:-1] + b"\n"
            ok = board.wait_for(lambda d, e=expected: d == e or len(d) > len(e), 10)
            check(ok and board.output() == expected, "typed %r is echoed, then comes back as 'echo: ...'" % line,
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
# checked separately) and the processor mode it halts in. The status of an
# access to 0x40000000: with the MMU on a translation fault (section), 5;
# with it off an external abort, 8.
FAULTS = {
    b"u": (r"undefined instruction at (0x[0-9a-f]{8})", 0x1B),
    b"p": (r"prefetch abort at (0x[0-9a-f]{8}), IFAR 0x40000000, IFSR 0x0000000{status}", 0x17),
    b"d": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x0000000{status}", 0x17),
    b"w": (r"data abort at (0x[0-9a-f]{8}), DFAR 0x40000000, DFSR 0x0000000{status}", 0x17),
    b"s": (r"unexpected SWI at (0x[0-9a-f]{8})", 0x13),
    # Compare 1 enabled with no handler attached: the line names the source.
    b"i": (r"unexpected IRQ at (0x[0-9a-f]{8}), source 1 \(system timer 1\)", 0x12),
    b"f": (r"unexpected FIQ at (0x[0-9a-f]{8})", 0x11),
    # Pending when unmasked: taken before the next instruction, which is
    # the one reported (LR_irq - 4), not the msr before it.
    b"I": (r"unexpected IRQ at (0x[0-9a-f]{8}), source 1 \(system timer 1\)", 0x12),
    # The VFP unit off: one report, not one more for each read of FPINST.
    b"v": (r"undefined instruction at (0x[0-9a-f]{8})", 0x1B),
    # Thumb: 2-byte instructions, an SWI's number in 8 bits.
    b"t": (r"undefined instruction at (0x[0-9a-f]{8})", 0x1B),
    b"T": (r"unexpected SWI at (0x[0-9a-f]{8})", 0x13),
    # LDRD from an odd address: an alignment fault (status 1), SCTLR.A
    # clear as it is, the MMU on or off; the fault address is the odd one.
    b"l": (r"unaligned access at (0x[0-9a-f]{8}), DFAR {unaligned}, DFSR 0x00000001", 0x17),
}
PSR_MODE = 0x1F
PSR_IF = 0xC0


def faults(path, check, status=5):
    """Each exception kind: one line naming it and the address of the
    instruction concerned, after the banner that shows the one boot; then the
    core stays in the exception's mode, interrupts masked, in the report."""
    syms = elf.symbols(path)

    def within(name):
        start, size, _ = syms[name]
        return lambda a: start <= a < start + size

    # Where each report must point: the instruction itself, or the driver
    # call the fault struck in.
    at = {
        b"I": lambda a: a == syms["interrupted_here"][0],
        b"u": lambda a: a == syms["undefined_here"][0],
        b"p": lambda a: a == 0x40000000,
        b"d": lambda a: a == syms["load_here"][0],
        b"w": within("Serial_write"),
        b"s": lambda a: a == syms["swi_here"][0],
        b"i": within("uart0_getc"),
        b"f": within("uart0_getc"),
        b"v": lambda a: a == syms["vfp_instruction_here"][0],
        b"t": lambda a: a == syms["thumb_undefined_here"][0] & ~1,
        b"T": lambda a: a == syms["thumb_swi_here"][0] & ~1,
        b"l": lambda a: a == syms["unaligned_here"][0],
    }
    banner = FAULT_BANNER
    for key, (pattern, mode) in FAULTS.items():
        with Console(path, gdb=True) as board:
            if not check(board.wait_for(lambda d: d == banner, BOOT_S), "%s: the banner arrives" % key.decode(),
                         board.output()):
                continue
            board.type(key)
            board.wait_for(lambda d: d.endswith(b"\n") and len(d) > len(banner), 10)
            data = board.quiet_for(0.5)
            pattern = pattern.replace("{status}", str(status)).replace(
                "{unaligned}", "0x%08x" % (syms["unaligned_bytes"][0] + 1))
            m = re.fullmatch(re.escape(banner) + b"FAULT: " + pattern.encode() + b"\n" + CHAIN_FROM_1, data)
            check(m is not None, "%s: one boot, then one report: FAULT: %s" % (key.decode(), pattern), data)
            if m:
                address = int(m.group(1), 16)
                check(at[key](address), "%s: the address is the faulting instruction's" % key.decode(), hex(address))
            cpsr, pc = gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "kill"))[:2] or (0, 0)
            check(cpsr & PSR_MODE == mode and cpsr & PSR_IF == PSR_IF,
                  "%s: halted in mode %#x with IRQ and FIQ masked" % (key.decode(), mode), hex(cpsr))
            # An IRQ with no handler is reported by the dispatcher's own
            # report, the exceptions by lubench_report_fault.
            reporter = "lubench_report_unattached_irq" if key in (b"i", b"I") else "lubench_report_fault"
            check(within(reporter)(pc), "%s: halted in %s" % (key.decode(), reporter), hex(pc))


FAULT_BANNER = b"fault reports: u p d w s i f I e a v t T l?\n"
# The call chain after a FAULT or PANIC line: one address a line; after a
# report whose first group is the instruction's address, it comes first.
CHAIN = rb"(?:  #\d+ 0x[0-9a-f]{8}\n)*"
CHAIN_FROM_1 = rb"(?:  #0 \1\n" + CHAIN + rb")?"
UART_DR, UART_FR, UART_CR = 0x00, 0x18, 0x30
CR_UARTEN_TXE = 0x101
TRACE = re.compile(r"^pl011_(read|write) addr 0x([0-9a-f]+) value 0x([0-9a-f]+)", re.M)


def report_channel(path, check):
    """A fault and a panic after Serial_end: the report switches UART0's
    transmitter on before its first byte and reads FR before every DR write
    (a board's 16-byte FIFO would drop the rest of a longer line), as
    QEMU's pl011 trace shows access by access."""
    banner = FAULT_BANNER
    for key, line in ((b"e", rb"FAULT: data abort at 0x[0-9a-f]{8}, DFAR 0x40000000, DFSR 0x00000005\n"),
                      (b"a", rb"PANIC: abort called at 0x[0-9a-f]{8}\n")):
        what = key.decode()
        with tempfile.TemporaryDirectory() as work:
            trace = os.path.join(work, "trace.log")
            with Console(path, extra_args=["-trace", "pl011_read", "-trace", "pl011_write", "-D", trace]) as board:
                if not check(board.wait_for(lambda d: d == banner, BOOT_S), "%s: the banner arrives" % what,
                             board.output()):
                    continue
                board.type(key)
                board.wait_for(lambda d: d.endswith(b"\n") and len(d) > len(banner), 10)
                data = board.quiet_for(0.5)
            with open(trace) as f:
                accesses = [(kind, int(a, 16), int(v, 16)) for kind, a, v in TRACE.findall(f.read())]
        check(re.fullmatch(re.escape(banner) + line + CHAIN, data) is not None,
              "%s: after Serial_end the report line arrives whole" % what, data)
        ended = max((i for i, a in enumerate(accesses) if a == ("write", UART_CR, 0)), default=None)
        if not check(ended is not None, "%s: Serial_end writes CR 0" % what, accesses[-5:]):
            continue
        after = accesses[ended + 1:]
        sent = [i for i, (kind, reg, _) in enumerate(after) if kind == "write" and reg == UART_DR]
        on = [i for i, (kind, reg, v) in enumerate(after)
              if kind == "write" and reg == UART_CR and v & CR_UARTEN_TXE == CR_UARTEN_TXE]
        check(sent and on and on[0] < sent[0], "%s: CR gets UARTEN and TXE before the first byte" % what,
              after[:4])
        check(bytes(after[i][2] for i in sent) == data[len(banner):],
              "%s: the DR writes are the line's bytes" % what, len(sent))
        unpolled = [i for i in sent if i == 0 or after[i - 1][:2] != ("read", UART_FR)]
        check(sent and not unpolled, "%s: FR is read right before each of the %d DR writes" % (what, len(sent)),
              [after[max(i - 2, 0):i + 1] for i in unpolled[:2]])


def listing(elf_path):
    """The image's listing (NAME.lst beside it): address -> (function, instruction text)."""
    code = {}
    function = None
    with open(os.path.splitext(elf_path)[0] + ".lst") as f:
        for text in f:
            m = re.match(r"^[0-9a-f]{8} <(.*)>:$", text)
            if m:
                function = m.group(1)
                continue
            m = re.match(r"^\s+([0-9a-f]+):\s+[0-9a-f]{8}\s+(.*)$", text)
            if m and function:
                code[int(m.group(1), 16)] = (function, m.group(2).strip())
    return code


# printf of this C library where a desktop's (glibc's) differs: format,
# value, this library's output, std::to_chars's with the same precision,
# a desktop's output. picolibc prints the shortest digits that read back
# as the same double, then zeros, and rounds ties in %f away from zero.
PRINTF_DIFFERENCES = [
    ("%.17g", "0.1", "0.1", "0.10000000000000001", "0.10000000000000001"),
    ("%.20f", "0.1", "0.10000000000000000000", "0.10000000000000000555", "0.10000000000000000555"),
    ("%.25e", "1/3", "3.3333333333333330000000000e-01", "3.3333333333333331482961626e-01",
     "3.3333333333333331482961626e-01"),
    ("%.17g", "1/3", "0.3333333333333333", "0.33333333333333331", "0.33333333333333331"),
    ("%.30g", "1e23", "100000000000000000000000", "99999999999999991611392", "99999999999999991611392"),
    ("%.0f", "0.5", "1", "0", "0"),
    ("%.17g", "5e-324", "5e-324", "0", "4.9406564584124654e-324"),
]


# The firmware tests of tests/firmware (lubench_add_firmware_test), as ctest
# runs them: (test, passes, what the log shows in order, where the PANIC
# line's address must be: (function, call instruction)).
ADDRESS = r"(0x[0-9a-f]{8})"
PANIC_FAILS = r"firmware test: FAIL: panic \(status 134\): "
OUTCOMES = [
    ("outcome_return_0", True, [r"outcome 0", r"firmware test: PASS: main returned 0"], None),
    ("outcome_return_3", False, [r"firmware test: FAIL: status 3: main returned 3 or called exit\(3\)"], None),
    ("outcome_exit_7", False, [r"firmware test: FAIL: status 7: main returned 7 or called exit\(7\)"], None),
    ("outcome_abort", False, [r"PANIC: abort called at " + ADDRESS, PANIC_FAILS + "PANIC: abort called"],
     ("call_abort", r"bl\s+\w+ <abort>")),
    ("outcome_assert", False,
     [r'assertion "zero == 1" failed: file "[^"]*run_outcomes.cpp", line \d+, function: int main\(\)',
      r"PANIC: abort called at " + ADDRESS, PANIC_FAILS + "PANIC: abort called"],
     ("__assert_func", r"bl\s+\w+ <abort>")),
    ("outcome_new", False, [r"PANIC: out of memory in new for 1073741824 bytes at " + ADDRESS,
                            PANIC_FAILS + "PANIC: out of memory"],
     ("call_new", r"bl\s+\w+ <operator new\(unsigned int\)>")),
    ("outcome_new_array", False, [r"PANIC: out of memory in new for 1073741824 bytes at " + ADDRESS,
                                  PANIC_FAILS + "PANIC: out of memory"],
     ("call_new_array", r"bl\s+\w+ <operator new\[\]\(unsigned int\)>")),
    ("outcome_nothrow_new", True, [r"nothrow: null", r"firmware test: PASS: main returned 0"], None),
    ("outcome_pure_virtual", False, [r"PANIC: pure virtual call at " + ADDRESS, PANIC_FAILS + "PANIC: pure virtual"],
     ("Shape::describe() const", r"(blx?\s+\S+|bx\s+r\d+)")),
    ("outcome_terminate", False, [r"PANIC: std::terminate called", PANIC_FAILS + "PANIC: std::terminate"], None),
    # Echo on for the first line, then off (ctest's log drops the CR; see
    # read_lines_exactly).
    ("outcome_read_lines", True, [r"^outcome 15\nhello\r?\ngot hello\ngot world\ngot again\n",
                                  r"firmware test: PASS"], None),
    ("fault_reports", False, [r"FAULT: data abort at 0x[0-9a-f]{8}, DFAR 0x40000000, DFSR 0x00000005",
                              r"firmware test: FAIL: fault \(status 139\): FAULT: data abort"], None),
    # exit(256) keeps a failing status on a host that keeps 8 bits.
    ("outcome_exit_256", False, [r"firmware test: FAIL: status 255: main returned 255 or called exit\(255\)"], None),
    # Sized delete, as delete of a complete type and std::allocator call it, frees.
    ("outcome_sized_delete", True, [r"sized delete: freed", r"firmware test: PASS: main returned 0"], None),
    # NO_MMU, a recursion without end: its frames write over the whole
    # image, down to the code and the vectors, before anything faults, so
    # whether a report comes depends on where the core trips. Whatever comes,
    # the verdict is a failure and never main's return.
    ("memory_protection_no_mmu", False,
     [r"firmware test: FAIL: (fault|no end within)"], None),
    # Throws of the C++ library name the exception and its message; the
    # address is the throw's: in the program for the throws the headers
    # hold, in the library's __throw_* function for its compiled ones.
    ("outcome_throw_at", False,
     [r"PANIC: uncaught std::out_of_range: vector::_M_range_check: __n \(which is 10\) >= "
      r"this->size\(\) \(which is 3\) at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught std::out_of_range"],
     ("throw_at(std::vector<int, std::allocator<int> >&)", r"bl\s+\w+ <__wrap__ZSt24__throw_out_of_range_fmtPKcz>")),
    ("outcome_throw_length", False,
     [r"PANIC: uncaught std::length_error: vector::reserve at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught"],
     ("std::__throw_length_error(char const*)", r"bl\s+\w+ <__wrap___cxa_throw>")),
    ("outcome_throw_bad_alloc", False,
     [r"PANIC: uncaught std::bad_alloc: std::bad_alloc at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught"],
     ("std::__throw_bad_alloc()", r"bl\s+\w+ <__wrap___cxa_throw>")),
    ("outcome_throw_function", False,
     [r"PANIC: uncaught std::bad_function_call: bad_function_call at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught"],
     ("std::__throw_bad_function_call()", r"bl\s+\w+ <__wrap___cxa_throw>")),
    ("outcome_throw_optional", False,
     [r"PANIC: uncaught std::bad_optional_access: bad optional access at " + ADDRESS,
      PANIC_FAILS + "PANIC: uncaught"],
     ("throw_optional(std::optional<int>&)", r"bl\s+\w+ <void lubench_throw_or_abort<std::bad_optional_access>")),
    ("outcome_throw_variant", False,
     [r"PANIC: uncaught std::bad_variant_access: std::get: wrong index for variant at " + ADDRESS,
      PANIC_FAILS + "PANIC: uncaught"],
     ("throw_variant(std::variant<int, float>&)", r"bl\s+\w+ <void lubench_throw_or_abort<std::bad_variant_access>")),
    # C++ exceptions in a unit built with them: every case of the table
    # caught as a desktop catches it, in main and in an interrupt handler.
    ("exceptions", True,
     [r"^ok: " + re.escape(case) + "$" for case in (
         "int caught as int", "class caught by its type", "caught by a base class, what() kept",
         "std::exception as a second base: what()", "catch (...)", "throw; rethrows the same object",
         "exception_ptr: current_exception, rethrow_exception", "nested exceptions",
         "destructors run while unwinding 3 frames", "vector::at's out_of_range, formatted",
         "optional::value's bad_optional_access", "a pointer caught as a pointer",
         "thrown and caught inside an interrupt handler", "the program goes on after the handler's throw")]
     + [r"^throw caught 1 frame up: \d+ instructions\nthrow caught 10 frames up: \d+ instructions\n",
        r"firmware test: PASS: main returned 0"], None),
    # What no handler catches: the type demangled, what() through the
    # std::exception base wherever it lies, at the throw; std::vector::at's
    # exception stopped by a unit built without exceptions, at its call.
    ("uncaught_int", False, [r"^throwing\nPANIC: uncaught int at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught int at"],
     ("throw_int()", r"bl\s+\w+ <__wrap___cxa_throw>")),
    ("uncaught_tagged", False,
     [r"^throwing\nPANIC: uncaught my::tagged_error: second base at " + ADDRESS,
      PANIC_FAILS + "PANIC: uncaught my::tagged_error: second base"],
     ("throw_tagged()", r"bl\s+\w+ <__wrap___cxa_throw>")),
    ("uncaught_through", False,
     [r"^throwing\nPANIC: uncaught std::out_of_range: vector::_M_range_check: __n \(which is 10\) >= "
      r"this->size\(\) \(which is 3\) at " + ADDRESS, PANIC_FAILS + "PANIC: uncaught std::out_of_range"],
     ("element(std::vector<int, std::allocator<int> > const&, unsigned int)",
      r"bl\s+\w+ <__wrap__ZSt24__throw_out_of_range_fmtPKcz>")),
    # The standard headers alone give C99's and POSIX's names, in C++ and C.
    ("standard_headers", True,
     [r"^C\+\+ LLONG_MIN -9223372036854775808 LLONG_MAX 9223372036854775807 ULLONG_MAX 18446744073709551615\n"
      r"ok: C\+\+: <limits.h> has the long long limits\nok: C\+\+: <time.h> has clock_gettime and CLOCK_MONOTONIC\n"
      r"ok: C\+\+: <time.h> has nanosleep\nok: C\+\+: <unistd.h> has usleep\n"
      r"C LLONG_MIN -9223372036854775808 LLONG_MAX 9223372036854775807 ULLONG_MAX 18446744073709551615\n"
      r"ok: C: clock_gettime, CLOCK_MONOTONIC, nanosleep, usleep\n", r"firmware test: PASS: main returned 0"], None),
    # printf's outputs where a desktop's differ (README's table), beside
    # std::to_chars's, which are a desktop's digits but for the subnormal.
    ("printf_formats", True,
     ["^" + re.escape("%s %s: printf [%s] to_chars [%s]" % row[:4]) + "$" for row in PRINTF_DIFFERENCES]
     + [r"^%ls L\"wide\": printf \[w\] %lc L'w': printf \[w\]$", r"firmware test: PASS: main returned 0"], None),
    # IEEE_SUBNORMALS: FPSCR as reset, subnormals through arithmetic and to_chars.
    ("ieee_subnormals", True,
     [r"^FPSCR 00000000\nok: FZ and DN clear\nok: 5e-324 is not zero, and times 1 stays\n"
      r"ok: subnormal sums and results exact\nok: normal minus subnormal exact\n"
      r"to_chars 5e-324 1.5e-310 5.562684646268003e-309\nok: to_chars prints subnormals\n",
      r"firmware test: PASS: main returned 0"], None),
    # The support code of VFP bounces: the emulator's VFP's registers and
    # flags, case by case; its cost on the instruction clock.
    ("vfp_support", True,
     [r"^double precision as the VFP computes it: \d+ cases, 0 differ\nok: double precision",
      r"^single precision as the VFP computes it: \d+ cases, 0 differ\nok: single precision",
      r"^vectors and pairs: \d+ cases, 0 differ\nok: short vectors and FPINST2",
      r"^cost vadd\.f64: \d+ instructions\nok: vadd\.f64\n",
      r"firmware test: PASS: main returned 0"], None),
    # Text printed without a line feed just before the failure stays, ended
    # by a line feed, and the report is a line of its own after it.
    ("outcome_text_null_write", False,
     [r"^no newline\.\.\.\nFAULT: null pointer write at " + ADDRESS,
      r"firmware test: FAIL: fault \(status 139\): FAULT: null pointer write"],
     ("write_null", r"str\s")),
    ("outcome_text_panic", False,
     [r"^dividing\.\.\.\nPANIC: integer division by zero at " + ADDRESS,
      PANIC_FAILS + "PANIC: integer division by zero"], ("divide_32", r"bl\s+\w+ <(__aeabi_idiv|__divsi3)>")),
    ("outcome_text_abort", False,
     [r"^aborting\.\.\.\nPANIC: abort called at " + ADDRESS, PANIC_FAILS + "PANIC: abort called"],
     ("call_abort", r"bl\s+\w+ <abort>")),
    # Reading standard input until it ends: Ctrl-D within a line is data, at
    # the start of one it ends the input, and the runner's ends it again.
    ("c_library", True, [r"^line 1 first\nline 2 mid\^Ddle\nline 3 \nend of input after 3 lines, feof 1\n"
                         r"line 4 last\nend of input again, getchar EOF\n", r"firmware test: PASS"], None),
] + [
    # Every division routine's zero divisor, 32- and 64-bit, signed and
    # unsigned, quotient and remainder: the call of the routine.
    ("outcome_" + name, False, [r"PANIC: integer division by zero at " + ADDRESS,
                                PANIC_FAILS + "PANIC: integer division by zero"],
     (name, r"bl\s+\w+ <%s>" % routine))
    # (the listing may name a routine by its older alias)
    for name, routine in (("divide_32", "(__aeabi_idiv|__divsi3)"), ("unsigned_divide_32", "(__aeabi_uidiv|__udivsi3)"),
                          ("modulo_32", "__aeabi_idivmod"), ("divide_64", "__aeabi_ldivmod"),
                          ("unsigned_divide_64", "__aeabi_uldivmod"))
]


def outcomes(ctest, build, check):
    """Each firmware test passes exactly when main returns 0, and its log
    holds the serial output and the reason: the status, or the PANIC or
    FAULT line, which names the failing call."""
    for name, passes, shows, call in OUTCOMES:
        done = subprocess.run([ctest, "--test-dir", build, "-R", "^%s$" % name, "-V"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        log = re.sub(r"^\d+: ", "", as_text(done.stdout + done.stderr), flags=re.M)  # -V's test number
        verdict = "100% tests passed, 0 tests failed out of 1" if passes else "0% tests passed, 1 tests failed out of 1"
        check(verdict in log and (done.returncode == 0) == passes,
              "%s: the test %s" % (name, "passes" if passes else "fails"), log[-600:])
        at, found = 0, []
        for pattern in shows:
            m = re.compile(pattern, re.M).search(log, at)
            found.append(m)
            if m:
                at = m.end()
        check(all(found), "%s: the log shows, in order: %s" % (name, " / ".join(shows)), log[-600:])
        panics = re.findall(r"^PANIC: .*$", log, re.M)
        check(len(panics) <= 2 and len(set(panics)) <= 1, "%s: at most one PANIC line" % name, panics)
        if call and all(found):
            address = int(next(m for m in found if m.groups()).group(1), 16)
            function, instruction = listing(os.path.join(build, name + ".elf")).get(address, ("?", "?"))
            check(function == call[0] and re.match(call[1], instruction) is not None,
                  "%s: the address is the call in %s" % (name, call[0]), (hex(address), function, instruction))


RUNNER = os.path.join(HERE, "..", "..", "tools", "qemu.py")


def read_lines_exactly(build, check):
    """The runner's output byte for byte: the first line's echo ends in
    CR LF, and after setInputEcho(0) nothing typed comes back."""
    done = subprocess.run([sys.executable, RUNNER, "test", os.path.join(build, "outcome_read_lines.elf"),
                           "--input", os.path.join(HERE, "..", "firmware", "read_lines.txt")],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(done.returncode == 0 and done.stdout == b"outcome 15\nhello\r\ngot hello\ngot world\ngot again\n"
          b"firmware test: PASS: main returned 0\n",
          "read_lines: 'hello' echoed with CR LF, the rest not echoed; each line got once", done.stdout)


FR_BUSY, FR_TXFE = 1 << 3, 1 << 7


def printf_on_the_host(check):
    """The desktop column of PRINTF_DIFFERENCES is what the host's C library prints."""
    import ctypes
    libc = ctypes.CDLL(None)
    values = {"0.1": 0.1, "1/3": 1 / 3, "1e23": 1e23, "0.5": 0.5, "5e-324": 5e-324}
    out = ctypes.create_string_buffer(128)
    for format, value, _, _, desktop in PRINTF_DIFFERENCES:
        libc.snprintf(out, len(out), format.encode(), ctypes.c_double(values[value]))
        check(out.value.decode() == desktop, "a desktop prints %s of %s as %s" % (format, value, desktop), out.value)
    libc.snprintf(out, len(out), b"%ls", ctypes.c_wchar_p("wide"))
    check(out.value == b"wide", "a desktop prints %ls of L\"wide\" whole", out.value)


def crash_before_output(build, check):
    """A crash before any output: the report is the first line, with no
    empty line before it."""
    done = subprocess.run([sys.executable, RUNNER, "test", os.path.join(build, "uncaught_first.elf")],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(re.match(rb"PANIC: uncaught int at 0x[0-9a-f]{8}\n(?:  #\d+ 0x[0-9a-f]{8}\n)+firmware test: ", done.stdout)
          is not None and b"\nfirmware test: FAIL: panic" in done.stdout,
          "a throw before any output: its PANIC line comes first, then its call chain", done.stdout[:200])


def exit_drains(build, check):
    """exit ends the run only once UART0 has sent everything: after the last
    byte, CR is read (transmitter on) and FR polled until TXFE is set and
    BUSY clear; the run's end follows without another access. QEMU sends
    each byte at once, a board's FIFO does not."""
    path = os.path.join(build, "outcome_return_3.elf")
    with tempfile.TemporaryDirectory() as work:
        trace = os.path.join(work, "trace.log")
        done = subprocess.run(qemu.firmware_command(path, "file:" + os.path.join(work, "uart.log"))
                              + ["-trace", "pl011_read", "-trace", "pl011_write", "-D", trace],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        with open(trace) as f:
            accesses = [(kind, int(a, 16), int(v, 16)) for kind, a, v in TRACE.findall(f.read())]
    last_byte = max((i for i, a in enumerate(accesses) if a[:2] == ("write", UART_DR)), default=None)
    if not check(done.returncode == 3 and last_byte is not None, "return 3: status 3, bytes sent",
                 (done.returncode, accesses[-3:])):
        return
    tail = accesses[last_byte + 1:]
    polls = tail[1:]
    check(tail[:1] and tail[0][:2] == ("read", UART_CR) and polls
          and all(a[:2] == ("read", UART_FR) for a in polls)
          and polls[-1][2] & (FR_TXFE | FR_BUSY) == FR_TXFE,
          "after the last byte: CR read, then FR polled until TXFE set and BUSY clear, then the end", tail)


# How a run ended, as an emulator in the runner's place sends it (serial
# bytes, exit status), and the runner's verdict. A PANIC or FAULT line
# decides; 134 and 139 without one are a panic and a fault whose report was
# lost or damaged, never main's status.
VERDICTS = [
    (139, b"FAULT: data abort at 0x0000b114, DFAR 0xfffffe8c, DFSR 0x00000808\n",
     r"fault \(status 139\): FAULT: data abort at 0x0000b114, DFAR 0xfffffe8c, DFSR 0x00000808"),
    (139, b"depth 1 2 3\nKAULT: data abort at 0x0000b114\n",
     r"fault \(status 139\), its report lost or damaged: last line 'KAULT: data abort at 0x0000b114'"),
    (139, b"", r"fault \(status 139\), its report lost or damaged: no output"),
    (134, b"depth 1 2\n", r"panic \(status 134\), its report lost or damaged: last line 'depth 1 2'"),
    (134, b"PANIC: abort called at 0x00009988\n", r"panic \(status 134\): PANIC: abort called at 0x00009988"),
    (0, b"FAULT: undefined instruction at 0x00008000\n", r"fault \(status 0\): FAULT: undefined instruction at 0x00008000"),
    (3, b"depth 1\n", r"status 3: main returned 3 or called exit\(3\)"),
    # Bytes that are not text (a runaway stack's) are shown escaped.
    (139, b"depth 1\n\xff\xfe\x01 junk\n",
     r"fault \(status 139\), its report lost or damaged: last line '\\xff\\xfe\\x01 junk'"),
]


def runner_verdicts(build, check):
    """The runner's verdict line for each ending of VERDICTS, from a stand-in
    for QEMU found first on PATH."""
    with tempfile.TemporaryDirectory() as work:
        fake = os.path.join(work, qemu.QEMU)
        env = dict(os.environ, PATH=work + os.pathsep + os.environ.get("PATH", ""))
        for status, sent, verdict in VERDICTS:
            with open(fake, "w") as f:
                f.write("#!%s\nimport sys\nsys.stdout.buffer.write(%r)\nsys.exit(%d)\n" % (sys.executable, sent, status))
            os.chmod(fake, 0o755)
            done = subprocess.run([sys.executable, RUNNER, "test", os.path.join(build, "outcome_return_0.elf")],
                                  stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=60)
            last = as_text(done.stdout).splitlines()[-1:] or [""]
            check(done.returncode == 1 and re.fullmatch(r"firmware test: FAIL: " + verdict, last[0]) is not None,
                  "status %d after %r: FAIL: %s" % (status, sent, verdict), (done.returncode, done.stdout[-300:]))


def runner_time_out(build, check):
    """An image that never ends (fault_reports waits for a byte that never
    comes) fails at the runner's own time-out, which says so, long before
    CTest's limit."""
    began = time.monotonic()
    # A session of its own: should the runner hang, it goes with its QEMU.
    runner = subprocess.Popen([sys.executable, RUNNER, "test", os.path.join(build, "fault_reports.elf"),
                               "--timeout", "3"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = runner.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(runner.pid, signal.SIGKILL)
        out, _ = runner.communicate()
    took = time.monotonic() - began
    last = out.splitlines()[-1] if out else b""
    check(runner.returncode == 1 and last.startswith(b"firmware test: FAIL: no end within 3 s"),
          "a hung image: FAIL: no end within 3 s", out[-300:])
    check(3 <= took < 20, "the runner gives up after its 3 s", round(took, 1))


def board_end(build, check):
    """Without semihosting, as on a board: an exit, a panic and a fault
    each leave their output whole, add no FAULT line, and halt where they
    end, interrupts masked."""
    cases = [  # image, typed, output, function it halts in
        ("outcome_return_3", b"", b"outcome 1\n", "_exit"),
        ("outcome_exit_7", b"", b"outcome 2\n", "_exit"),
        ("outcome_divide_32", b"", None, "lubench_report_panic"),
        ("fault_reports", b"d", None, "lubench_report_fault"),
    ]
    for name, typed, output, halts_in in cases:
        path = os.path.join(build, name + ".elf")
        syms = elf.symbols(path)
        with Console(path, gdb=True) as board:
            board.type(typed)
            board.wait_for(lambda d: d.endswith(b"\n") and (output or b": ") in d, BOOT_S)
            data = board.quiet_for(0.5)
            cpsr, pc = gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "kill"))[:2] or (0, 0)
        lines = data.splitlines()
        check((output is None or data == output) and len(lines) >= 1
              and len([l for l in lines if l.startswith((b"FAULT", b"PANIC"))]) == (0 if output else 1),
              "%s: its output whole, and no other report line" % name, data)
        start, size, _ = syms[halts_in]
        check(start <= pc < start + size and cpsr & PSR_IF == PSR_IF,
              "%s: halted in %s with IRQ and FIQ masked" % (name, halts_in), (hex(pc), hex(cpsr)))
        # Asleep, not spinning: the core waits for an interrupt (WFI) there.
        code = listing(path)
        around = [code.get(a, ("?", "?"))[1] for a in (pc - 4, pc)]
        check(any(re.match(r"mcr\s+15, 0, \w+, cr7, cr0, \{4\}", i) for i in around),
              "%s: halted on a WFI" % name, around)


def on_terminal(args, keys, timeout=60):
    """Run args on a new pseudo-terminal, typing each of keys once the
    output so far holds its prompt; everything shown, and the exit status."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + timeout
    pending = list(keys)
    ended = False
    try:
        while time.monotonic() < deadline:
            if pending and pending[0][0] in shown:
                os.write(master, pending.pop(0)[1])
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other side closed
                    break
                if not chunk:
                    break
                shown += chunk
            elif ended:  # nothing more after the end: all it printed is read
                break
            else:
                ended = proc.poll() is not None
    finally:
        end(proc)
        os.close(master)
    return shown, proc.returncode


def run_target(cmake, build, check):
    """cmake --build BUILD --target NAME-run, as a user types into it: Enter
    ends each line (the terminal sends CR), the program gets it, and main's
    status ends the run; an image that waits on is left with Ctrl-A X."""
    run = [cmake, "--build", build, "--target"]
    shown, status = on_terminal(run + ["outcome_read_lines-run"],
                                [(b"outcome 15", b"hello\r"), (b"got hello", b"world\r"), (b"got world", b"again\r")])
    text = shown.replace(b"\r", b"")
    check(status == 0 and b"hello\ngot hello\ngot world\ngot again\n" in text
          and b"run: status 0: main returned 0" in text,
          "outcome_read_lines-run: three lines typed with Enter, status 0", shown[-400:])
    shown, status = on_terminal(run + ["fault_reports-run"], [(b"a v t T l?", b"\x01x")])
    check(status == 0 and b"QEMU: Terminated" in shown and b"run: quit" in shown,
          "fault_reports-run: Ctrl-A X quits, and the runner says so", shown[-400:])


SCTLR_M, SCTLR_C, SCTLR_Z, SCTLR_I, SCTLR_XP = 1 << 0, 1 << 2, 1 << 11, 1 << 12, 1 << 23
SCTLR_A, SCTLR_U = 1 << 1, 1 << 22
PSR_ABORT = 0x17


def at_main(path, *commands):
    """What gdb prints for commands, run at main's first instruction."""
    with qemu.Board(path, gdb=True, halted=True) as board:
        return board.gdb("break main", "continue", *commands, "kill")


def sctlr_at_main(path):
    values = gdb_values(at_main(path, "p/x $SCTLR_S"))
    return values[0] if values else 0


# Where raspi0's VideoCore says the ARM's RAM ends (448 MiB).
REPORTED_RAM_END = 0x1C00_0000


# Per selector: the report after the banner, with the address of the
# instruction (group 1) and the fault address (group 2), and where each must
# point, by the ELF's symbols.
MEMORY_FAULTS = {
    b"r": (r"null pointer read at (0x[0-9a-f]{8}), DFAR (0x00000000), DFSR 0x00000007",
           lambda s, a: a == s["read_here"][0], lambda s, f: True),
    b"w": (r"null pointer write at (0x[0-9a-f]{8}), DFAR (0x00000000), DFSR 0x00000807",
           lambda s, a: a == s["write_here"][0], lambda s, f: True),
    b"c": (r"null pointer call at (0x00000000), IFAR (0x00000000), IFSR 0x00000007, LR (0x[0-9a-f]{8})",
           lambda s, a: True, lambda s, f: True),
    b"s": (r"stack overflow at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x00000805",
           lambda s, a: s["recurse"][0] <= a < s["recurse"][0] + s["recurse"][1],
           lambda s, f: s["__stack_limit"][0] - 256 <= f < s["__stack_limit"][0]),
    b"S": (r"stack overflow at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x00000805",
           lambda s, a: a == s["below_limit_store"][0], lambda s, f: f == s["__stack_limit"][0] - 256),
    # The IRQ stack's guard is a page of its own.
    b"I": (r"stack overflow at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x00000807, in an interrupt handler",
           lambda s, a: a == s["below_irq_limit_store"][0], lambda s, f: f == s["__irq_stack_limit"][0] - 256),
    b"o": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["read_here"][0]),
    b"k": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["constants_here"][0] + 4),
    b"x": (r"jump to memory never executed at (0x[0-9a-f]{8}), IFAR (0x[0-9a-f]{8}), IFSR 0x0000000f",
           lambda s, a: a == s["code_in_ram"][0], lambda s, f: f == s["code_in_ram"][0]),
    b"e": (r"write to code or read-only data at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x0000080f",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["__ro_end"][0] - 4),
    # In the guard, but far below the stack pointer: a stray pointer, not
    # the stack; the bare abort.
    b"g": (r"data abort at (0x[0-9a-f]{8}), DFAR (0x[0-9a-f]{8}), DFSR 0x00000805",
           lambda s, a: a == s["write_here"][0], lambda s, f: f == s["__heap_limit"][0] + 0x1000),
    # From FIQ mode, whose r12 is banked: the report is the one from
    # Supervisor mode, and the mode says an FIQ handler's code ran.
    b"F": (r"null pointer call at (0x00000000), IFAR (0x00000000), IFSR 0x00000007, LR (0x[0-9a-f]{8}), "
           r"in an interrupt handler",
           lambda s, a: True, lambda s, f: True),
}
MEMORY_BANNER = b"memory protection: r w c s S I o k x e g F p?\n"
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
    values = gdb_values(at_main(path, "p/x $SCTLR_S", "p/x $TTBR0_EL1_S", "p/x $TTBCR_S", "p/x $DACR_S"))
    sctlr, ttbr0, ttbcr, dacr = (values + [0, 0, 0, 0])[:4]
    wanted = SCTLR_M | SCTLR_C | SCTLR_Z | SCTLR_I | SCTLR_XP | SCTLR_U
    check(sctlr & wanted == wanted and not sctlr & SCTLR_A,
          "SCTLR at main has M, C, Z, I, XP and U set, A clear", hex(sctlr))
    # The first-level table at 0x7000, walked through the inner and outer
    # write-back cache; TTBR0 for the lowest GiB, no walk above; domain 0 a
    # client, the others no access.
    check((ttbr0, ttbcr, dacr) == (0x7000 | 0x1 | 0x18, 0x22, 0x1),
          "TTBR0 0x7019, TTBCR 0x22, DACR 0x1 at main", (hex(ttbr0), hex(ttbcr), hex(dacr)))
    # The debugger's reads go through the map too.
    out = at_main(path, "x/wx %#x" % (REPORTED_RAM_END - 4), "x/wx %#x" % REPORTED_RAM_END)
    check(len(gdb_words(out)) == 1 and "Cannot access memory at address %#x" % REPORTED_RAM_END in out,
          "RAM is mapped up to the end the VideoCore reports and no further", out[-300:])

    for key, (pattern, at, fault_address) in MEMORY_FAULTS.items():
        board, data = run_selector(path, key, check, gdb=True)
        with board:
            if data is None:
                continue
            name = key.decode()
            m = re.fullmatch(b"FAULT: " + pattern.encode() + b"\n" + CHAIN_FROM_1, data)
            check(m is not None, "%s: one report: FAULT: %s" % (name, pattern), data)
            if m:
                a, f = int(m.group(1), 16), int(m.group(2), 16)
                check(at(syms, a), "%s: the address is the faulting instruction's" % name, hex(a))
                check(fault_address(syms, f), "%s: the fault address is the one accessed" % name, hex(f))
                if m.lastindex == 3:  # a call: LR is the return address, just after the call
                    lr = int(m.group(3), 16)
                    caller = "null_call_in_fiq_mode" if key == b"F" else "main"
                    function, instruction = listing(path).get(lr - 4, ("?", "?"))
                    check(function == caller and instruction.startswith("blx"),
                          "%s: LR follows the call through the null pointer in %s" % (name, caller),
                          (hex(lr), function, instruction))
            cpsr, pc, sp = (gdb_values(board.gdb("p/x $cpsr", "p/x $pc", "p/x $sp", "kill")) + [0, 0, 0])[:3]
            check(cpsr & PSR_MODE == PSR_ABORT and cpsr & PSR_IF == PSR_IF,
                  "%s: halted in Abort mode with IRQ and FIQ masked" % name, hex(cpsr))
            start, size, _ = syms["lubench_report_fault"]
            check(start <= pc < start + size, "%s: halted in lubench_report_fault" % name, hex(pc))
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
    check(not sctlr & (SCTLR_M | SCTLR_Z | SCTLR_XP | SCTLR_A) and sctlr & SCTLR_I and sctlr & SCTLR_U,
          "SCTLR at main: M, Z, XP and A clear, I and U set", hex(sctlr))
    for key, expected in ((b"w", b"no fault\n"), (b"p", PERIPHERALS_OK)):
        board, data = run_selector(path, key, check)
        with board:
            check(data == expected, "%s: %r" % (key.decode(), expected), data)
    # With the stack pointer below the stack's limit nothing in RAM is
    # trusted (a runaway stack would have written over it): the report names
    # the overflow from the processor's registers alone, on a line of its own.
    syms = elf.symbols(path)
    for key, suffix, where in ((b"S", b"", "below_limit_undefined"),
                               (b"I", b", in an interrupt handler", "below_irq_limit_undefined")):
        board, data = run_selector(path, key, check)
        with board:
            m = re.fullmatch(rb"\nFAULT: stack overflow at (0x[0-9a-f]{8})" + re.escape(suffix) + rb"\n", data or b"")
            check(m is not None and int(m.group(1), 16) == syms[where][0],
                  "%s: FAULT: stack overflow at the undefined instruction below the limit" % key.decode(), data)


def main():
    what = sys.argv[1]
    check = Checks()
    if what == "outcomes":
        outcomes(sys.argv[2], sys.argv[3], check)
        read_lines_exactly(sys.argv[3], check)
        crash_before_output(sys.argv[3], check)
        printf_on_the_host(check)
        runner_time_out(sys.argv[3], check)
        runner_verdicts(sys.argv[3], check)
        exit_drains(sys.argv[3], check)
    elif what == "board-end":
        board_end(sys.argv[2], check)
    elif what == "run-target":
        run_target(sys.argv[2], sys.argv[3], check)
    else:
        {"blink-echo": blink_echo, "startup": startup, "faults": faults,
         "faults-no-mmu": lambda p, c: faults(p, c, status=8), "memory": memory,
         "no-mmu": no_mmu, "report-channel": report_channel, "board": board}[what](sys.argv[2], check)
    check.exit()


if __name__ == "__main__":
    main()
