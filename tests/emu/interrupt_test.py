#!/usr/bin/env python3
"""Interrupts, alarms, time and sleep in firmware images of a user's kind
(tests/firmware/interrupts.cpp, one image per case), under QEMU.

  interrupt_test.py firmware-tests CTEST BUILD_DIR  the passing cases as that project's
                                      firmware tests, under the instruction clock
  interrupt_test.py ticks TICKS_ELF   100 ticks of a 1 ms alarm_every on their deadlines;
                                      two runs print the same bytes
  interrupt_test.py reports BUILD_DIR a fault and a panic in a handler, an unattached source
  interrupt_test.py typed TYPED_ELF   4 KiB typed while main sleeps arrive whole
  interrupt_test.py ticks-example TICKS_ELF   the ticks example's lines, the same each run
  interrupt_test.py halt BUILD_DIR    the halt after an exit, a fault and a panic with
                                      alarms queued: asleep, every source masked"""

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
import qemu  # noqa: E402
from qemu import gdb_values  # noqa: E402

RUNNER = os.path.join(HERE, "..", "..", "tools", "qemu.py")
PASSING = ("ticks", "alarms", "vfp", "sleep", "fiq", "detach_pending", "gpio_groups", "queue", "vfp_entry",
           "attach_in_section")
PSR_MODE, MODE_IRQ, PSR_IF = 0x1F, 0x12, 0xC0


def run(path, icount=True, timeout=60):
    """The image through the runner: its exit status and standard output."""
    args = [sys.executable, RUNNER, "test", path, "--timeout", str(timeout)] + (["--icount"] if icount else [])
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout + 60)
    return done.returncode, done.stdout


def firmware_tests(ctest, build, check):
    """Each passing case is a firmware test of lubench_add_firmware_test
    with ICOUNT, which runs it under -icount shift=0,sleep=off, and passes
    with every check of its own held."""
    done = subprocess.run([ctest, "--test-dir", build, "-R", "^interrupts_", "-V"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    log = as_text(done.stdout + done.stderr)
    check(done.returncode == 0 and "100%% tests passed, 0 tests failed out of %d" % len(PASSING) in log,
          "the %d firmware tests pass" % len(PASSING), log[-1500:])
    commands = re.findall(r"^\d+: Test command: .*$", log, re.M)
    check(len(commands) == len(PASSING) and all(re.search(r'"?--icount"?$', c) for c in commands),
          "each runs under the instruction clock", commands)
    check("FAILED" not in log, "no check of theirs failed", log[-1500:])


def ticks(path, check):
    """Under the instruction clock each callback of a 1 ms alarm_every
    starts in the microsecond of its deadline, 1000 us after the last, and
    a second run prints the same bytes."""
    first, second = run(path), run(path)
    check(first[0] == 0, "the run passes", first[1][-400:])
    lines = re.findall(rb"^tick (\d+): \+(\d+) us$", first[1], re.M)
    check([(int(n), int(us)) for n, us in lines] == [(n, 1000 * n) for n in range(100)],
          "100 ticks, 1000 us apart", lines[:3] + lines[-3:])
    check(b"ok: each tick in the microsecond of its deadline, no drift\n" in first[1],
          "each tick on its deadline", first[1][-400:])
    check(first == second, "two runs print the same bytes", (first[1][-200:], second[1][-200:]))


# Per failing case: the line before the report, the report, the status.
REPORTS = {
    "handler_fault": (rb"FAULT: null pointer write at (0x[0-9a-f]{8}), DFAR 0x00000000, DFSR 0x00000807, "
                      rb"in an interrupt handler", qemu.EXIT_FAULT, "faulty"),
    "handler_panic": (rb"PANIC: abort called at (0x[0-9a-f]{8}), in an interrupt handler", qemu.EXIT_PANIC,
                      "faulty"),
    # Runaway recursion stops in the guard page below the IRQ stack.
    "handler_recursion": (rb"FAULT: stack overflow at (0x[0-9a-f]{8}), DFAR 0x[0-9a-f]{8}, DFSR 0x00000807, "
                          rb"in an interrupt handler", qemu.EXIT_FAULT, "deeper"),
    "unattached": (rb"FAULT: unexpected IRQ at (0x[0-9a-f]{8}), source 3 \(system timer 3\)", qemu.EXIT_FAULT,
                   "main"),
    # After a handler has run and returned, main's own failure is main's.
    "panic_after_handler": (rb"PANIC: abort called at (0x[0-9a-f]{8})", qemu.EXIT_PANIC, "main"),
    # A call an FIQ handler may not make.
    "fiq_sets_alarm": (rb"PANIC: alarm_in called in FIQ mode at (0x[0-9a-f]{8}), in an interrupt handler",
                       qemu.EXIT_PANIC, "fiq_sets_alarm"),
}
BEFORE = {"handler_fault": b"a handler about to fail\n", "handler_panic": b"a handler about to fail\n",
          "handler_recursion": b"a handler about to recurse\n",
          "unattached": b"compare 3 enabled with no handler\n", "panic_after_handler": b"a handler ran: 1\n",
          "fiq_sets_alarm": b"an FIQ handler about to set an alarm\n"}


# The call chain after a FAULT or PANIC line: one address a line.
CHAIN = rb"(?:  #\d+ 0x[0-9a-f]{8}\n)*"


def reports(build, check):
    """A null write and an abort in an alarm callback give their usual line,
    saying they came from an interrupt handler, after everything printed
    before (the transmit ring drained first), and so does alarm_in in an FIQ
    handler, a PANIC naming the call, at it; an enabled source with no
    handler gives one line naming it, pointing into the interrupted code:
    the core then halts in IRQ mode, every source masked, no storm."""
    for case, (pattern, status, where) in REPORTS.items():
        path = os.path.join(build, "interrupts_%s.elf" % case)
        code, out = run(path)
        # The serial output ends where the runner's own lines begin (the
        # named call chain, the verdict); the report's call chain is part of it.
        out = out[:out.find(b"firmware test:")]
        m = re.fullmatch(re.escape(BEFORE[case]) + pattern + b"\n" + CHAIN, out)
        check(code == 1 and m is not None, "%s: exactly the line before and the report" % case, out)
        if m:
            syms = elf.symbols(path)
            address = int(m.group(1), 16)
            inside = [name for name, (start, size, _) in syms.items() if start <= address < start + size]
            check(any(where in name for name in inside), "%s: the address is in %s" % (case, where),
                  (hex(address), inside))
    path = os.path.join(build, "interrupts_unattached.elf")
    with Console(path, gdb=True) as board:
        board.wait_for(lambda d: b"FAULT" in d and d.endswith(b"\n"), 30)
        data = board.quiet_for(0.5)
        enabled, cpsr = gdb_values(board.gdb("p/x *(unsigned*)0x2000B210", "p/x $cpsr", "kill"))[:2] or (0, 0)
    check(data.count(b"FAULT") == 1, "unattached: one report", data)
    check(enabled == 0, "unattached: every source masked at the halt", hex(enabled))
    check(cpsr & PSR_MODE == MODE_IRQ and cpsr & PSR_IF == PSR_IF, "unattached: halted in IRQ mode, masked",
          hex(cpsr))


def typed(path, check):
    """After uart0_irq_begin, 4 KiB typed while main sleeps 200 ms between
    reads arrive whole and in order, none lost; scanf then reads the ring."""
    with open(os.path.join(HERE, "..", "firmware", "typed_4k.txt"), "rb") as f:
        text = f.read()
    banner = b"ok: bad ring sizes\nok: uart0_irq_begin\ntype 4096 bytes\n"
    with Console(path, extra_args=qemu.SEMIHOSTING) as board:
        if not check(board.wait_for(lambda d: d == banner, 30), "the image is ready", board.output()):
            return
        board.type(text)
        status = board.wait_end(30)  # None: still running
        data = board.output()
    check(status == 0 and data == banner + b"received 4096 bytes, 0 lost\n"
          b"ok: 4 KiB typed arrive whole and in order\nok: standard input reads the ring\n",
          "every byte in order, none lost; scanf reads 42", (status, data[-300:]))


TICKS_EXAMPLE = (b"ticks: 10 lines, one every 500 ms, while main sleeps\n"
                 + b"".join(b"tick %d at %d.%06d s\n" % (n, n // 2, 500000 * (n % 2)) for n in range(1, 11))
                 + b"main slept 5000 ms\n")


def ticks_example(path, check):
    """The example prints a line every 500 ms from its alarm, to the
    microsecond under the instruction clock, while main sleeps 5 s; two
    runs print the same bytes."""
    first, second = run(path), run(path)
    check(first[0] == 0 and first[1] == TICKS_EXAMPLE + b"firmware test: PASS: main returned 0\n",
          "ten lines 500 ms apart, then the 5 s main slept", first[1])
    check(first == second, "two runs print the same bytes", second[1][-200:])


# WFI: mcr p15, 0, Rd, c7, c0, 4, any Rd.
WFI_MASK, WFI = 0xFFFF0FFF, 0xEE070F90
IRQ_FIQ_CONTROL, IRQ_ENABLES = 0x2000B20C, (0x2000B210, 0x2000B214, 0x2000B218)
HALTS = {  # image: its whole output, as on a board (no semihosting)
    "halt_queued": rb"main returns with alarms queued\n",
    "handler_fault": rb"a handler about to fail\nFAULT: null pointer write at 0x[0-9a-f]{8}, [^\n]*\n" + CHAIN,
    "handler_panic": rb"a handler about to fail\nPANIC: abort called at 0x[0-9a-f]{8}, [^\n]*\n" + CHAIN,
}


def halt(build, check):
    """Without semihosting, as on a board: after main returns with alarms
    still queued (due 2 and 3 ms later), and after a FAULT and a PANIC in a
    handler with main's sleep still queued, the core halts on a WFI with
    every source masked at the controller (enables and FIQ control read
    0), so the level-sensitive compare cannot keep waking it: nothing runs
    after the end, and no callback prints."""
    for case, output in HALTS.items():
        path = os.path.join(build, "interrupts_%s.elf" % case)
        # On the instruction clock the alarms come due long after the end.
        with Console(path, gdb=True, extra_args=qemu.ICOUNT) as board:
            board.wait_for(lambda d: re.fullmatch(output, d) is not None, 30)
            data = board.quiet_for(0.5)
            values = gdb_values(board.gdb("p/x $pc", "p/x $cpsr", "p/x *(unsigned*)($pc - 4)",
                                          "p/x *(unsigned*)$pc", "p/x *(unsigned*)%#x" % IRQ_FIQ_CONTROL,
                                          *("p/x *(unsigned*)%#x" % a for a in IRQ_ENABLES), "kill"))
        check(re.fullmatch(output, data) is not None, "%s: its output whole, nothing after it" % case, data)
        if not check(len(values) == 8, "%s: gdb reads the core and the controller" % case, values):
            continue
        pc, cpsr, before, at, fiq, enables = values[0], values[1], values[2], values[3], values[4], values[5:]
        check(any(w & WFI_MASK == WFI for w in (before, at)), "%s: halted on a WFI" % case,
              (hex(pc), hex(before), hex(at)))
        check(cpsr & PSR_IF == PSR_IF, "%s: IRQ and FIQ masked" % case, hex(cpsr))
        check(fiq == 0 and enables == [0, 0, 0], "%s: FIQ control and the three enable registers read 0" % case,
              [hex(v) for v in [fiq] + enables])


def main():
    what = sys.argv[1]
    check = Checks()
    if what == "firmware-tests":
        firmware_tests(sys.argv[2], sys.argv[3], check)
    else:
        {"ticks": ticks, "reports": reports, "typed": typed, "ticks-example": ticks_example,
         "halt": halt}[what](sys.argv[2], check)
    check.exit()


if __name__ == "__main__":
    main()
