#!/usr/bin/env python3
"""Checks of the built ELF files.

  build_checks.py image LUBENCH_ELF KERNEL_IMG   memory map, segment, symbols, raw image
  build_checks.py bringup BRINGUP_O              the relocatable bring-up object
  build_checks.py integer-only LUBENCH_ELF       no VFP instruction before enable_fpu
  build_checks.py register-access LUBENCH_ELF    inlined register accesses, the GPIO wait loop"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402

STACK_TOP = 0x6400000

# Everything the driver library, start-up and runtime offer, called or not.
LIBRARY = """
_start enable_fpu start_l1cache stop_l1cache clearBss bringup main myLUsolver
init_gpio pinMode setPullUpDown digitalWrite digitalRead
init_syst get_systime delayMicroseconds delay
setSerialTimeout Serial_begin Serial_end Serial_available uart0_getc uart0_putc
Serial_write uart0_puts uart0_gets
SPI0_begin SPI0_end SPI0_setBitOrder SPI0_setClockDivider SPI0_setDataMode
changeBitOrder SPI0_transfer
Wire1_setSpeed Wire1_begin Wire1_beginTransmission Wire1_writeByte Wire1_writeString
Wire1_writeData Wire1_endTransmission Wire1_requestFrom Wire1_available Wire1_read
initialise_monitor_handles _read _lseek _write _open _close _exit _kill _getpid _sbrk
_fstat _stat _link _unlink _raise _gettimeofday _times _isatty _system _rename
""".split()

INITIALISED = "A b heap_end read_to write_to SS_PORT divider".split()
ZERO_INITIALISED = """x c prev_heap_end SPI0_BEGIN BIT_ORDER readmode txBuffer txBufferIndex
txBufferLength rxBuffer rxBufferIndex rxBufferLength""".split()

# Units that run before the VFP unit is on, or must leave it alone.
BRINGUP_CALLS = {"clearBss", "init_syst", "init_gpio", "pinMode", "digitalWrite", "Serial_begin"}
VFP = re.compile(r"^(v|f)[a-z]")  # every VFP mnemonic (vldr, vmov, vmsr, fldd, fmxr, ...)


def image(path, raw_path, check):
    h = elf.header(path)
    check(h.get("Class") == "ELF32" and "little endian" in h.get("Data", ""), "32-bit little-endian ELF", h.get("Class"))
    check(h.get("Machine") == "ARM" and h.get("Type", "").startswith("EXEC"), "an ARM executable", h.get("Type"))
    check("Version5 EABI" in h.get("Flags", ""), "EABI version 5", h.get("Flags"))
    check(int(h.get("Entry point address", "0"), 16) == 0x8000, "entry point 0x8000", h.get("Entry point address"))

    s = {name: v[0] for name, v in elf.symbols(path).items()}
    sec = elf.sections(path)
    loads = elf.loads(path)
    check(len(loads) == 1, "one loadable segment", len(loads))
    seg = loads[0]
    check(seg["vaddr"] == 0x8000 and seg["flags"] == "RWE", "at 0x8000, readable, writable and executable", seg)
    check(seg["filesz"] == s["__rodata_end"] - 0x8000, "the file holds code and initialised data up to __rodata_end",
          hex(seg["filesz"]))
    check(seg["memsz"] == s["__bss_end"] - 0x8000, "memory extends over the zero-initialised data to __bss_end",
          hex(seg["memsz"]))

    check(s["_start"] == 0x8000, "_start is the first instruction", hex(s["_start"]))
    text_end = sec[".text"][0] + sec[".text"][1]
    check(s["__rodata_start"] == text_end, "__rodata_start directly follows the code", hex(s["__rodata_start"]))
    check(s["__rodata_end"] == s["__data_start"] == s["__data_end"] == s["__bss_start"],
          "__data_start, __data_end and __bss_start equal __rodata_end: no separate data region",
          [hex(s[n]) for n in ("__rodata_end", "__data_start", "__data_end", "__bss_start")])
    check(s["__bss_start"] % 8 == 0 and s["__bss_end"] % 8 == 0, "__bss_start and __bss_end are multiples of 8",
          (hex(s["__bss_start"]), hex(s["__bss_end"])))
    check(s["__free_start"] == (s["__bss_end"] + 4095) // 4096 * 4096 and s["__free_start"] % 4096 == 0,
          "__free_start is the next 4 KiB boundary", hex(s["__free_start"]))
    check(s["__free_start"] < STACK_TOP, "heap and stack have room below 0x6400000")

    for name in INITIALISED:
        check(name in s and s["__rodata_start"] <= s[name] < s["__rodata_end"],
              "%s lives in the initialised region" % name, hex(s.get(name, 0)))
    for name in ZERO_INITIALISED:
        check(name in s and s["__bss_start"] <= s[name] < s["__bss_end"],
              "%s lives in the zero-initialised region" % name, hex(s.get(name, 0)))
    missing = [n for n in LIBRARY if n not in s]
    check(not missing, "every function of the library is in the image", missing)

    with open(raw_path, "rb") as f:
        raw = f.read()
    with open(path, "rb") as f:
        f.seek(seg["offset"])
        loaded = f.read(seg["filesz"])
    check(raw == loaded, "kernel.img is the loadable segment's bytes, for loading at 0x8000", len(raw))


def main_calls(path, check):
    """main's calls as the report needs them: printf and sprintf themselves
    (not puts or putchar), and nothing but the solve between the timestamps."""
    calls = [re.search(r"<(\w+)>", ops).group(1) for m, ops in elf.disassembly(path).get("main", [])
             if m == "bl" and "<" in ops]
    check(not {"puts", "putchar"} & set(calls), "main's output goes through printf, not puts or putchar", calls)
    check({"printf", "sprintf"} <= set(calls), "main formats with printf and sprintf", sorted(set(calls)))
    check(calls[:3] == ["bringup", "enable_fpu", "start_l1cache"], "main brings the board up, then the VFP unit "
          "and the caches", calls[:3])
    timed = calls.index("get_systime") if "get_systime" in calls else None
    check(timed is not None and calls[timed:timed + 3] == ["get_systime", "myLUsolver", "get_systime"],
          "nothing but the solve runs between the two timestamps", calls[timed:timed + 3] if timed else calls)


def bringup(path, check):
    h = elf.header(path)
    check(h.get("Type", "").startswith("REL") and h.get("Machine") == "ARM", "a relocatable ARM object", h.get("Type"))
    check(h.get("Class") == "ELF32" and "Version5 EABI" in h.get("Flags", ""), "32-bit, EABI version 5", h.get("Flags"))
    syms = elf.symbols(path)
    defined = {n for n, (_, _, k) in syms.items() if k.isupper() and k not in "UVW"}
    undefined = {n for n, (_, _, k) in syms.items() if k == "U"}
    check(defined == {"bringup"}, "one global defined symbol: bringup", sorted(defined))
    check(syms.get("bringup", (0, 0, ""))[2] == "T", "bringup is a function in .text")
    check(undefined == BRINGUP_CALLS, "the six calls are its only undefined symbols", sorted(undefined))
    sec = elf.sections(path)
    check(sec.get(".data", (0, 0))[1] == 0 and sec.get(".bss", (0, 0))[1] == 0,
          "empty data and zero-initialised sections", (sec.get(".data"), sec.get(".bss")))
    relocs = elf.tool("readelf", "-rW", path)
    calls = {m.group(2) for m in re.finditer(r"(R_ARM_CALL|R_ARM_JUMP24)\s+[0-9a-f]+\s+(\w+)", relocs)}
    check(calls == BRINGUP_CALLS, "each call is a direct branch relocated at link time", sorted(calls))


def integer_only(path, check):
    """No VFP instruction in start-up, bring-up, drivers and system calls, nor
    in main before its call of enable_fpu: the unit traps until then."""
    funcs = elf.disassembly(path)
    early = sorted(set(LIBRARY) - {"main", "myLUsolver", "enable_fpu"})
    for name in early:
        vfp = [m for m, _ in funcs.get(name, []) if VFP.match(m)]
        check(name in funcs and not vfp, "%s uses integer instructions only" % name, vfp[:3] or "missing")
    enable = [m for m, _ in funcs.get("enable_fpu", []) if VFP.match(m)]
    check(enable == ["vmsr"], "enable_fpu's one VFP instruction is the write of FPEXC", enable)
    # The ARM1176 needs its prefetch buffer flushed after a change of
    # coprocessor access, before the instruction that the change enables.
    writes = [("CPACR" if re.search(r"cr1, cr0, \{2\}", ops) else
               "prefetch flush" if re.search(r"cr7, cr5, \{4\}", ops) else ops) if m == "mcr" else "FPEXC"
              for m, ops in funcs.get("enable_fpu", []) if m == "mcr" or (m == "vmsr" and "fpexc" in ops)]
    check(writes == ["CPACR", "prefetch flush", "FPEXC"],
          "enable_fpu writes CPACR, flushes the prefetch buffer, then writes FPEXC", writes)
    before = []
    for mnemonic, operands in funcs.get("main", []):
        if mnemonic == "bl" and "<enable_fpu>" in operands:
            break
        before.append(mnemonic)
    else:
        check(False, "main calls enable_fpu")
    vfp = [m for m in before if VFP.match(m)]
    check(not vfp, "main executes no VFP instruction before enable_fpu", vfp)


def register_access(path, check):
    """On the board a register access is a single inlined load or store, and
    the GPIO pull set-up waits 150 iterations of a kept no-op."""
    funcs = elf.disassembly(path)
    for name, op in (("digitalWrite", "str"), ("digitalRead", "ldr"), ("Serial_available", "ldr"),
                     ("get_systime", "ldr")):
        body = funcs.get(name, [])
        calls = [m for m, _ in body if m.startswith("bl")]
        check(body and not calls and any(m.startswith(op) for m, _ in body),
              "%s reaches its registers with inlined %s instructions, no call" % (name, op), calls or "missing")
    body = funcs.get("init_gpio", [])
    loops = sum(1 for i, (m, ops) in enumerate(body)
                if m == "mov" and re.search(r"#150\b", ops)
                and any(n == "nop" for n, _ in body[i:i + 4]))
    check(loops == 2, "init_gpio waits twice with a 150-iteration no-op loop", loops)
    # The other paths that clock a pull: each keeps its set-up and hold loop
    # (the emulator test times them as built).
    for name in ("pinMode", "setPullUpDown"):
        body = funcs.get(name, [])
        counts = (sum(1 for m, ops in body if m == "mov" and re.search(r"#150\b", ops)),
                  sum(1 for m, _ in body if m == "nop"))
        check(counts == (2, 2), "%s keeps two 150-iteration no-op loops" % name,
              "%d counts of 150, %d no-ops" % counts)


def main():
    check = Checks()
    mode = sys.argv[1]
    if mode == "image":
        image(sys.argv[2], sys.argv[3], check)
        main_calls(sys.argv[2], check)
    elif mode == "bringup":
        bringup(sys.argv[2], check)
    elif mode == "register-access":
        register_access(sys.argv[2], check)
    elif mode == "integer-only":
        integer_only(sys.argv[2], check)
    else:
        sys.exit(__doc__)
    check.exit()


if __name__ == "__main__":
    main()
