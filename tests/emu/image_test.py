#!/usr/bin/env python3
"""Boot the real image under QEMU and check what a user sees: the serial
report byte for byte; then, through the gdb stub, the machine state the run
leaves: processor mode and control registers, UART0 and GPIO set-up, and the
solver's results in memory bit for bit against the host solver.

  image_test.py LUBENCH_ELF SOLVER_REFERENCE_PROGRAM"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import elf      # noqa: E402
import qemu     # noqa: E402
import report   # noqa: E402
from check import Checks  # noqa: E402

N = 192


def guest_errors(log):
    """QEMU's guest-error lines, less the two writes of init_syst to the
    timer's read-only counters, which the hardware ignores by design."""
    return [line for line in log.splitlines()
            if line.strip() and not re.match(r"bcm2835_systmr_write: read-only ofs 0x[48]$", line)]


def main():
    image, reference_program = sys.argv[1], sys.argv[2]
    check = Checks()
    syms = elf.symbols(image)
    # The memory dumps go to a folder that is removed however the test ends.
    with tempfile.TemporaryDirectory(prefix="lubench-image-") as work, \
            qemu.Board(image, icount=True, gdb=True, log_errors=True) as board:
        if not check(board.wait_for(report.complete, 120), "the report is complete within 120 s",
                     "%d bytes" % len(board.output())):
            check.exit()
        data = board.output()

        # The report, byte for byte.
        m = re.search(rb"start time: (\d+)\nend time: (\d+)\ndifference: (\d+)\n\Z", data)
        check(m is not None, "the report ends with the three timing lines", data[-120:])
        if m:
            start, end, diff = (int(g) for g in m.groups())
            expected = (b" " * 100 + b"\n" + b"x:\n" + b" 1.00 " * N + b"\n"
                        + b"start time: %d\nend time: %d\ndifference: %d\n" % (start, end, end - start))
            check(data == expected, "the report is 100 spaces, x:, 192 fields ' 1.00 ', "
                  "and start, end and their difference", data[:200])
            check(len(data) == 1294 + len(m.group(1)) + len(m.group(2)) + len(m.group(3)),
                  "the report has 1,294 bytes plus the digits of the three numbers", len(data))
            check(0 < diff, "the solve took time on the instruction clock", diff)
        check(b"\r" not in data, "no carriage return anywhere")

        # Give the core time to reach the loop of _start, then halt it.
        halt = syms["halt"][0]
        gpfsel1 = 0x20200004
        out = board.gdb(
            "p/x $cpsr", "p/x $pc", "p/x $SCTLR_S", "p/x $CPACR", "p/x $fpexc",
            "x/4wx 0x20201024",            # IBRD, FBRD, LCRH, CR
            "x/1wx %#x" % gpfsel1,
            *["dump binary memory %s %#x %#x" % (os.path.join(work, name), syms[name][0],
                                                 syms[name][0] + size)
              for name, size in (("A", N * N * 8), ("b", N * 8), ("c", N * 8), ("x", N * 8))],
            "kill")
        values = qemu.gdb_values(out)
        if not check(len(values) >= 5, "gdb read the processor state", out[-2000:]):
            check.exit()
        cpsr, pc, sctlr, cpacr, fpexc = values[:5]
        check(cpsr & 0x1F == 0x13, "CPSR mode is Supervisor", hex(cpsr))
        check(cpsr & 0xC0 == 0xC0, "CPSR masks IRQ and FIQ", hex(cpsr))
        check(cpsr & 0x20 == 0, "CPSR is in ARM state", hex(cpsr))
        check(pc == halt, "PC is in the loop of _start after main returned", "%#x, loop at %#x" % (pc, halt))
        check(sctlr & (1 << 12) and sctlr & (1 << 2), "SCTLR I and C are set", hex(sctlr))
        check(sctlr & 1 == 0, "the MMU is off", hex(sctlr))
        check(cpacr & 0x00F00000 == 0x00F00000, "CPACR grants full access to cp10 and cp11", hex(cpacr))
        check(fpexc == 0x40000000, "FPEXC is exactly EN", hex(fpexc))

        regs = qemu.gdb_words(out)
        uart, fsel1 = regs[:4], regs[4] if len(regs) > 4 else None
        check(uart == [1, 40, 0x70, 0x301], "UART0 IBRD 1, FBRD 40, LCRH 0x70, CR 0x301", uart)
        if fsel1 is not None:
            check((fsel1 >> 18) & 7 == 0b001, "GPIO16 is an output", hex(fsel1))
            check((fsel1 >> 12) & 7 == 0b100 and (fsel1 >> 15) & 7 == 0b100,
                  "GPIO14 and GPIO15 are in alternate function 0", hex(fsel1))

        # The solver's results, bit for bit against the host solver.
        ref_path = os.path.join(work, "reference.bin")
        subprocess.run([reference_program, ref_path], check=True)
        with open(ref_path, "rb") as f:
            ref = f.read()
        offset = 0
        for name, size in (("A", N * N * 8), ("b", N * 8), ("c", N * 8), ("x", N * 8)):
            path = os.path.join(work, name)
            got = open(path, "rb").read() if os.path.exists(path) else b""
            want = ref[offset:offset + size]
            offset += size
            first = next((i // 8 for i in range(0, min(len(got), len(want)), 8)
                          if got[i:i + 8] != want[i:i + 8]), None)
            check(got == want, "%s in memory matches the host solver bit for bit" % name,
                  "%d bytes, first difference at element %s" % (len(got), first))

        board.stop()
        check(not guest_errors(board.error_log()), "no access to an unmapped or unimplemented address",
              guest_errors(board.error_log())[:5])

    check.exit()


if __name__ == "__main__":
    main()
