#!/usr/bin/env python3
"""The VFP bounce support code's entry on the undefined-instruction vector
(lubench_vfp_bounce_entry), in the emulator. QEMU never bounces and keeps only EN of
FPEXC (FPINST reads 0), so the image (tests/firmware/vfp_support.cpp,
CASE_ENTRY) runs its VFP instructions with the unit off, which takes the
same exception a bounce's trigger does; gdb stops the entry right after it
reads FPEXC, and after it reads FPINST and FPINST2, and puts a VFP11's words
in their place (switching the unit on, so that FPINST reads). Everything
else is the real path: the vector, the registers stored and loaded, the
support code with libgcc's routines, FPSCR, FPEXC, the return.

  vfp_bounce_test.py VFP_SUPPORT_ENTRY_ELF"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from build_checks import function_code  # noqa: E402
from check import Checks  # noqa: E402
from console import Console  # noqa: E402
import elf  # noqa: E402

FPEXC_EN = 0x40000000
EX_FP2V = 0xD0000700   # EX, EN, FP2V; VECITR 7: no iteration after FPINST's
DEX = 0x60000000       # DEX, EN
VDIV_D3_D1_D2 = 0xEE813B02
VMUL_D4_D1_D2 = 0xEE214B02

# What the image prints once both bounces are complete: the EX bounce's
# vdiv (5e-324 / 3: 0, underflow and inexact) and vmul (1.5e-323), its
# trigger's copy of d4 into d5; the DEX bounce's vmul into d6.
EXPECTED = (b"EX: FPEXC 40000000 FPSCR 00000018 registers kept\n"
            b"DEX: FPEXC 40000000 FPSCR 00000018 registers kept\n"
            b"d3 0000000000000000 d4 0000000000000003 d5 0000000000000003 d6 0000000000000003\n"
            b"ok: bounces completed through the vector\n"
            b"a bounce under round towards minus infinity\n")


def main():
    check = Checks()
    path = sys.argv[1]
    code, _ = function_code(path, "lubench_vfp_bounce_entry")

    def after(register):
        found = [code[i + 1][0] for i, (_, mnemonic, operands) in enumerate(code)
                 if mnemonic == "vmrs" and re.search(r"\b%s\b" % register, operands)]
        check(len(found) == 1, "lubench_vfp_bounce_entry reads %s once" % register, found)
        return found[0] if found else 0

    after_fpexc, after_fpinst2 = after("fpexc"), after("fpinst2")
    bounce = ["set $fpexc = %#x" % FPEXC_EN]
    commands = ["break *%#x" % after_fpexc, "break *%#x" % after_fpinst2,
                "continue", *bounce, "set $r1 = %#x" % EX_FP2V,
                "continue", "set $r2 = %#x" % VDIV_D3_D1_D2, "set $r3 = %#x" % VMUL_D4_D1_D2,
                "continue", *bounce, "set $r1 = %#x" % DEX,
                "continue",
                "continue", *bounce, "set $r1 = %#x" % EX_FP2V,
                "continue", "set $r2 = %#x" % VDIV_D3_D1_D2, "set $r3 = %#x" % VMUL_D4_D1_D2,
                "delete", "detach"]
    trigger = elf.symbols(path)["ex_trigger_here"][0]
    with Console(path, gdb=True, extra_args=["-S"]) as board:
        log = board.gdb(*commands)
        entered = log.count("Breakpoint 1, lubench_vfp_bounce_entry")
        read = log.count("Breakpoint 2, lubench_vfp_bounce_entry")
        check(entered == 3 and read == 3,
              "each of the three exceptions enters lubench_vfp_bounce_entry and reads FPEXC, FPINST, FPINST2",
              log[-800:])
        fault = b"FAULT: undefined instruction at 0x%08x" % trigger
        board.wait_for(lambda d: fault in d, 20)
        out = board.output()
    check(EXPECTED in out, "EX with FPINST2, then DEX: completed, the trigger run again, FPEXC back to EN, "
          "flags, r2 r3 r12 kept", out)
    check(re.search(re.escape(EXPECTED) + re.escape(fault) + rb"\n", out) is not None,
          "a bounce under a directed rounding mode stays the FAULT report at its trigger", out)
    check.exit()


if __name__ == "__main__":
    main()
