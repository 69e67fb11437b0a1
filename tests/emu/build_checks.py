#!/usr/bin/env python3
"""Checks of the built ELF files.

  build_checks.py image LUBENCH_ELF KERNEL_IMG   memory map, segment, symbols, raw image
  build_checks.py bringup BRINGUP_O              the relocatable bring-up object
  build_checks.py loader LOADER_ELF LOADER_IMG  the serial loader: loaded low, linked high
  build_checks.py integer-only LUBENCH_ELF [FIRMWARE_ELF...]
                                   no VFP instruction before enable_fpu, in the
                                   benchmark and in each firmware image
  build_checks.py register-access LUBENCH_ELF    inlined register accesses, the GPIO wait loop
  build_checks.py exception-returns USER_ELF     CLREX right before every exception return
  build_checks.py vfp-support IEEE_ELF RUNFAST_ELF
                                   the VFP bounce support code: no VFP instruction, its
                                   entry's order; only in images of IEEE_SUBNORMALS
  build_checks.py vfp-at-interrupts USER_ELF     the VFP unit's state kept around handlers
  build_checks.py library-names OBJECTS_DIR GUIDE
                                   the library's global names: its prefix, or listed
  build_checks.py board-sequences LUBENCH_ELF USER_ELF
                                   what a board needs and the emulator ignores:
                                   stop_l1cache's clean, the MMU's switch-on, the
                                   mailbox's cache maintenance around the hand-over,
                                   the VFP11's exception registers each in its field"""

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


# A direct branch, with or without link, conditional or not: b, bl, blx,
# beq, blne, ... (not bic, bkpt, bx).
BRANCH = re.compile(r"^bl?x?(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$")
TARGET = re.compile(r"^([0-9a-f]+) <")
# Coprocessors 10 and 11 are the VFP's: its registers' moves and loads
# under their generic names (mrc p10, ldc p11, ...).
VFP_COPROCESSOR = re.compile(r"^(mcr|mrc|mcrr|mrrc|ldc|stc|cdp)2?l?\w*\s+(p?1[01]),")
# The ends of a piece of code that never runs on into the next symbol.
UNCONDITIONAL = re.compile(r"^(b\s|bx\s|pop\s.*\bpc\}|ldm\w*\s.*\bpc\}|mov\s+pc,|ldr\s+pc,)")


def code_by_address(path):
    """Each symbol's code in address order: a list of (address, name,
    [(address, mnemonic, operands)]), literal pools left out."""
    out = []
    for line in elf.tool("objdump", "-d", "--no-show-raw-insn", path).splitlines():
        m = re.match(r"([0-9a-f]+) <(.+)>:$", line)
        if m:
            out.append((int(m.group(1), 16), m.group(2), []))
            continue
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m and out and not m.group(2).startswith("."):
            out[-1][2].append((int(m.group(1), 16), m.group(2), m.group(3)))
    return out


def branch_target(mnemonic, operands):
    if not BRANCH.match(mnemonic):
        return None
    m = TARGET.match(operands)
    return int(m.group(1), 16) if m else None


def is_vfp(mnemonic, operands):
    return bool(VFP.match(mnemonic) or VFP_COPROCESSOR.match(mnemonic + " " + operands))


def firmware_integer_only(path, check):
    """A firmware image: no VFP instruction anywhere the core may run before
    the VFP unit is switched on. From _start along the calls that lead to
    enable_fpu, each function's code before that call, and every function
    reached from there, whole, through its direct branches and calls and
    into the next symbol where assembly code runs on into it."""
    pieces = code_by_address(path)
    starts = sorted(address for address, _, _ in pieces)
    # Constant data the link script keeps among the code: never run.
    data = {address for address, _, kind in elf.symbols(path).values() if kind in "rRdDbB"}
    data |= {int(f[1], 16) for f in (line.split() for line in elf.tool("readelf", "-sW", path).splitlines())
             if len(f) >= 8 and f[3] == "OBJECT"}
    by_start = {address: (name, code) for address, name, code in pieces}

    def piece_at(address):
        """The start of the piece of code that holds address."""
        lo, hi = 0, len(starts)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if starts[mid] <= address:
                lo = mid
            else:
                hi = mid
        return starts[lo]

    def successors(start, code, whole=True):
        out = {piece_at(t) for t in (branch_target(m, ops) for _, m, ops in code) if t is not None}
        if whole and code and not UNCONDITIONAL.match(code[-1][1] + " " + code[-1][2]):
            following = starts.index(start) + 1
            if following < len(starts):
                out.add(starts[following])
        return out - {start} - data

    names = {name: address for address, name, _ in pieces}
    enable = names.get("enable_fpu")
    check("_start" in names and enable is not None, "the image has _start and enable_fpu")
    if "_start" not in names or enable is None:
        return

    # The chain of calls from _start to enable_fpu, found breadth first.
    came_from, queue = {names["_start"]: None}, [names["_start"]]
    while queue and enable not in came_from:
        start = queue.pop(0)
        for nxt in sorted(successors(start, by_start[start][1])):
            if nxt not in came_from:
                came_from[nxt] = start
                queue.append(nxt)
    check(enable in came_from, "_start leads to a call of enable_fpu")
    if enable not in came_from:
        return
    chain, at = [], came_from[enable]
    while at is not None:
        chain.append(at)
        at = came_from[at]
    chain.reverse()
    chain_names = [by_start[a][0] for a in chain]

    # Before enable_fpu: each link's code up to its call of the next, then
    # everything reached from that code.
    early, seen, todo = [], set(chain), []
    for link, nxt in zip(chain, chain[1:] + [enable]):
        name, code = by_start[link]
        for i, (_, m, ops) in enumerate(code):
            target = branch_target(m, ops)
            if target is not None and piece_at(target) == nxt:
                code = code[:i]
                break
        early.append((name, code))
        todo.extend(successors(link, code, whole=False) - {nxt})
    while todo:
        start = todo.pop()
        if start in seen or start == enable:
            continue
        seen.add(start)
        name, code = by_start[start]
        early.append((name, code))
        todo.extend(successors(start, code))

    reached = sorted({name for name, _ in early})
    check({"_start", "lubench_firmware_init", "lubench_firmware_bringup", "lubench_time_init", "get_systime"}
          <= set(reached),
          "the code before enable_fpu includes the board's bring-up and the clocks' start",
          " ".join(chain_names) + ": " + " ".join(reached))
    for name, code in early:
        vfp = ["%x: %s %s" % (a, m, ops) for a, m, ops in code if is_vfp(m, ops)]
        check(not vfp, "%s, which runs before enable_fpu, uses integer instructions only" % name, vfp[:3])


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


# CP15 operations by (CRn, CRm, opcode2), as the ARM1176 names them.
CP15 = {
    ("cr1", "cr0", "0"): "SCTLR",
    ("cr2", "cr0", "0"): "TTBR0",
    ("cr2", "cr0", "2"): "TTBCR",
    ("cr3", "cr0", "0"): "DACR",
    ("cr7", "cr5", "4"): "prefetch flush",
    ("cr7", "cr5", "6"): "branch target flush",
    ("cr7", "cr6", "1"): "invalidate line",
    ("cr7", "cr7", "0"): "invalidate caches",
    ("cr7", "cr10", "1"): "clean line",
    ("cr7", "cr10", "4"): "barrier",
    ("cr7", "cr14", "0"): "clean and invalidate data cache",
    ("cr8", "cr7", "0"): "invalidate TLB",
}
CP15_OP = re.compile(r"(mcr|mrc)\s+15, 0, (\w+), (cr\d+), (cr\d+), \{(\d)\}")
MAILBOX_WRITE, MAILBOX_READ = 0x2000B8A0, 0x2000B880


def function_code(path, name):
    """(address, mnemonic, operands) of each instruction of a function, and
    its literal words by address."""
    code, words, inside = [], {}, False
    for line in elf.tool("objdump", "-d", "--no-show-raw-insn", path).splitlines():
        m = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if m:
            inside = m.group(1) == name
            continue
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if inside and m:
            address = int(m.group(1), 16)
            if m.group(2) == ".word":
                words[address] = int(m.group(3).split()[0], 16)
            else:
                code.append((address, m.group(2), m.group(3)))
    return code, words


def cp15(mnemonic, operands):
    m = CP15_OP.match(mnemonic + " " + operands)
    return (m.group(1), CP15.get(m.group(3, 4, 5), m.group(3, 4, 5))) if m else None


def peripheral_accesses(code, words):
    """(index, mnemonic, address) of each load or store whose base register
    holds a literal word (ldr rN, [pc, #..]) plus an immediate offset."""
    held, out = {}, []
    for i, (_, mnemonic, operands) in enumerate(code):
        m = re.match(r"ldr\s+(\w+), \[pc, #-?\d+\]\s+@ ([0-9a-f]+)", mnemonic + " " + operands)
        if m:
            held[m.group(1)] = words.get(int(m.group(2), 16))
            continue
        m = re.match(r"(ldr|str)\s+(\w+), \[(\w+)(?:, #(-?\d+))?\]", mnemonic + " " + operands)
        if m and m.group(3) in held and held[m.group(3)] is not None:
            out.append((i, m.group(1), held[m.group(3)] + int(m.group(4) or 0)))
        dest = operands.split(",")[0].strip()
        if m is None or m.group(1) == "ldr":
            if not (mnemonic.startswith(("str", "cmp", "tst", "mcr", "b", "push", "pop"))):
                held.pop(dest, None)
    return out


def vfp_exception_registers(user, check):
    """lubench_read_vfp_exception_state: FPEXC read and EN tested before FPINST is
    read (undefined with EN clear), and FPEXC, FPINST, FPINST2 stored at
    offsets 0, 4 and 8 of the state, as the report's words name them."""
    code, _ = function_code(user, "lubench_read_vfp_exception_state")
    read, fields, order = {}, {}, []
    for _, mnemonic, operands in code:
        m = re.match(r"vmrs\s+(\w+), (fpexc|fpinst2?)\b", mnemonic + " " + operands)
        if m:
            read[m.group(1)] = m.group(2)
            order.append(m.group(2))
        if mnemonic == "tst" and re.match(r"\w+, #1073741824", operands):
            order.append("EN tested")
        m = re.match(r"stm(?:ia)?\s+r0!?, \{([^}]*)\}", mnemonic + " " + operands)
        if m:
            regs = sorted((r.strip() for r in m.group(1).split(",")), key=lambda r: int(r[1:]))
            fields.update({4 * n: read.get(r) for n, r in enumerate(regs)})
        m = re.match(r"str\s+(\w+), \[r0(?:, #(\d+))?\]", mnemonic + " " + operands)
        if m:
            fields[int(m.group(2) or 0)] = read.get(m.group(1))
    check(order == ["fpexc", "EN tested", "fpinst", "fpinst2"],
          "lubench_read_vfp_exception_state reads FPEXC, tests EN, then reads FPINST and FPINST2", order)
    check(fields == {0: "fpexc", 4: "fpinst", 8: "fpinst2"},
          "lubench_read_vfp_exception_state stores FPEXC, FPINST, FPINST2 at offsets 0, 4, 8", fields)


def in_a_loop(code, i):
    """Whether a backward branch after instruction i returns to it or before."""
    start = code[i][0]
    for address, mnemonic, operands in code[i + 1:]:
        m = re.match(r"b\w*\s+([0-9a-f]+)", mnemonic + " " + operands)
        if m and mnemonic.startswith("b") and not mnemonic.startswith("bl") and int(m.group(1), 16) <= start:
            return True
    return False


def board_sequences(lubench, user, check):
    """The CP15 sequences that only a board's caches and write buffer make
    matter, which QEMU runs without caring about their order; and the VFP
    bounce registers, which QEMU never sets (it keeps only FPEXC.EN)."""
    vfp_exception_registers(user, check)
    # stop_l1cache: the dirty lines go to memory before the data cache stops.
    code, _ = function_code(lubench, "stop_l1cache")
    ops = [op for op in (cp15(m, o) for _, m, o in code) if op]
    check(ops == [("mcr", "clean and invalidate data cache"), ("mcr", "barrier"), ("mrc", "SCTLR"),
                  ("mcr", "SCTLR")],
          "stop_l1cache cleans the data cache, waits for it, then writes SCTLR", ops)
    # The MMU's switch-on, in the ARM1176's order.
    code, _ = function_code(user, "lubench_mmu_enable")
    ops = [op[1] for op in (cp15(m, o) for _, m, o in code) if op and op[0] == "mcr"]
    wanted = ["barrier", "invalidate caches", "branch target flush", "invalidate TLB", "TTBCR", "TTBR0",
              "DACR", "barrier", "prefetch flush", "SCTLR", "prefetch flush"]
    check(ops == wanted, "lubench_mmu_enable: drain, invalidate the caches, the branch targets and the TLB, set "
          "TTBCR, TTBR0 and DACR, barrier, prefetch flush, SCTLR, prefetch flush", ops)
    # The mailbox: clean each line, barrier, then the write register; the
    # read register, then invalidate each line, barrier, then the reply.
    code, words = function_code(user, "mailbox_property")
    accesses = peripheral_accesses(code, words)
    writes = [i for i, kind, a in accesses if kind == "str" and a == MAILBOX_WRITE]
    reads = [i for i, kind, a in accesses if kind == "ldr" and a == MAILBOX_READ]
    if not check(len(writes) == 1 and len(reads) == 1, "mailbox_property: one store to the write register, "
                 "one load from the read register", accesses):
        return
    ops = [(i, op[1]) for i, op in ((i, cp15(m, o)) for i, (_, m, o) in enumerate(code)) if op]
    before = [name for i, name in ops if i < writes[0]]
    cleans = [i for i, name in ops if name == "clean line" and i < writes[0]]
    check(cleans and in_a_loop(code, cleans[-1]) and before[-1:] == ["barrier"]
          and before[before.index("clean line"):] == ["clean line", "barrier"],
          "mailbox_property: a clean per line, then a barrier, before the store to the write register",
          before)
    after = [(i, name) for i, name in ops if i > reads[0]]
    names = [name for _, name in after]
    invalidates = [i for i, name in after if name == "invalidate line"]
    check(names[:2] == ["invalidate line", "barrier"] and in_a_loop(code, invalidates[0]),
          "mailbox_property: after the read register, an invalidate per line, then a barrier", names)


LOADER_START = 0x07F00000
LOADER_END = 0x08000000


def loader(path, raw_path, check):
    """The serial loader: loaded at 0x8000 as one block, the part past
    _start linked at the top of its memory map."""
    h = elf.header(path)
    check(int(h.get("Entry point address", "0"), 16) == 0x8000, "loader: entry point 0x8000",
          h.get("Entry point address"))
    s = {name: v[0] for name, v in elf.symbols(path).items()}
    loads = elf.loads(path)
    if not check(len(loads) == 2, "loader: two loadable segments", loads):
        return
    boot, rest = loads
    check(boot["vaddr"] == boot["paddr"] == s["_start"] == 0x8000, "loader: _start runs where it is loaded", boot)
    check(rest["vaddr"] == s["__loader_start"] == LOADER_START and s["__loader_end"] == LOADER_END,
          "loader: the rest linked at 0x07f00000-0x08000000", (hex(rest["vaddr"]), hex(s["__loader_end"])))
    check(rest["paddr"] == s["__loader_load"] == boot["paddr"] + boot["filesz"],
          "loader: the rest loaded right after _start, where it copies from", (hex(rest["paddr"]), boot))
    check(rest["filesz"] == s["__loader_copy_end"] - LOADER_START, "loader: _start copies the whole of it",
          (rest["filesz"], hex(s["__loader_copy_end"])))
    check(s["__bss_end"] <= s["__stack_top"] - 0x10000 and s["__stack_top"] == LOADER_END,
          "loader: 64 KiB of stack below 0x08000000 above its data", hex(s["__bss_end"]))
    with open(raw_path, "rb") as f:
        raw = f.read()
    loaded = b""
    with open(path, "rb") as f:
        for seg in loads:
            f.seek(seg["offset"])
            loaded += f.read(seg["filesz"])
    check(raw == loaded, "loader: lubench_loader.img is both segments, for loading at 0x8000", len(raw))


# Returns from an exception: SPSR to CPSR, by a data-processing write of pc
# with S, or a load of pc with ^.
EXCEPTION_RETURN = re.compile(r"^(?:(?:sub|mov|add)s\w*\s+pc,|ldm\w*\s+[^{]*\{[^}]*\bpc\}\^)")


def exception_returns(path, check):
    """The exclusive monitor is cleared right before every return from an
    exception in a firmware image (IRQ, FIQ, the SWI that ends a run): the
    ARM1176 keeps it across exceptions, and QEMU's STREX, which compares
    values, would hide a lost store."""
    returns = []
    for function, code in elf.disassembly(path).items():
        for i, (mnemonic, operands) in enumerate(code):
            if EXCEPTION_RETURN.match(mnemonic + " " + operands):
                returns.append((function, code[i - 1][0] if i else None, mnemonic + " " + operands))
    check(len(returns) >= 3 and {f for f, _, _ in returns} >= {"lubench_irq_vector", "lubench_fiq_vector", "swi_entry"},
          "the IRQ, FIQ and SWI entries each return", returns)
    for function, before, instruction in returns:
        check(before == "clrex", "%s: CLREX right before %s" % (function, instruction), before)


# The support code's calls: direct branches with a link, or tail calls, to a symbol.
CALL = re.compile(r"^(?:bl|b)\w*$")
CALLED = re.compile(r"<([^>+]+)(?:\+0x[0-9a-f]+)?>")
# The glue's own VFP instructions: moves of the system registers, and the
# store and load of d0-d15.
GLUE_VFP = re.compile(r"^(?:vmrs|vmsr|vstmia|vldmia)$")


def vfp_support(path, runfast_path, check):
    """The support code of VFP bounces runs inside the undefined-instruction
    exception with the unit's state stored: no VFP instruction in
    lubench_complete_vfp_bounce nor in anything it calls (libgcc's routines among
    them). Its entry reads FPEXC after CPACR, FPINST and FPINST2 after EN and
    EX or DEX are tested, clears FPEXC before any other VFP instruction,
    stores d0-d15 and FPSCR, calls the support code, loads them back and
    returns with CLREX; a bounce it does not complete gets FPEXC back before
    the report. The undefined-instruction vector goes there first. An image
    without the IEEE_SUBNORMALS option lacks the support code, and its entry
    then goes to the report."""
    funcs = elf.disassembly(path)
    reached, todo = set(), ["lubench_complete_vfp_bounce"]
    while todo:
        name = todo.pop()
        if name in reached or name not in funcs:
            continue
        reached.add(name)
        for mnemonic, operands in funcs[name]:
            m = CALLED.search(operands)
            if CALL.match(mnemonic) and m and m.group(1) != name:
                todo.append(m.group(1))
    indirect = sorted({"%s: %s %s" % (name, m, o) for name in reached for m, o in funcs[name]
                       if m.startswith("blx") or (re.match(r"(?:mov|ldr)\w*\s+pc,", "%s %s" % (m, o))
                                                  and "[pc, " not in o)})  # a switch's table: within the function
    check(not indirect, "the support code calls only named functions, so all it runs is checked", indirect[:3])
    libgcc = {"__aeabi_dmul", "__aeabi_ddiv", "__aeabi_fmul", "__aeabi_fdiv", "__aeabi_d2f", "__aeabi_f2d",
              "__aeabi_i2d", "__aeabi_ui2d", "__aeabi_i2f", "__aeabi_ui2f"}
    check(libgcc <= reached, "the support code reaches libgcc's soft-float routines", sorted(libgcc - reached))
    vfp = sorted({"%s: %s" % (name, m) for name in reached for m, _ in funcs[name] if VFP.match(m)})
    check(not vfp, "no VFP instruction in the %d functions the support code runs" % len(reached), vfp[:5])

    code = funcs.get("lubench_vfp_bounce_entry", [])
    text = ["%s %s" % (m, o) for m, o in code]
    steps = [("CPACR read", r"mrc\s+15, 0, \w+, cr1, cr0, \{2\}"), ("FPEXC read", r"vmrs\s+r1, fpexc"),
             ("EN tested", r"tst\s+r1, #1073741824"), ("EX or DEX tested", r"tst\s+r1, #-1610612736"),
             ("FPINST read", r"vmrs\s+r2, fpinst\b"), ("FPINST2 read", r"vmrs\s+r3, fpinst2"),
             ("FPEXC cleared", r"vmsr\s+fpexc"), ("d0-d15 stored", r"vstmia\s+r0, \{d0-d15\}"),
             ("FPSCR read", r"vmrs\s+r1, fpscr"), ("the support code", r"bl\s+[0-9a-f]+ <lubench_complete_vfp_bounce>"),
             ("d0-d15 loaded", r"vldmia\s+r0, \{d0-d15\}"), ("FPSCR written", r"vmsr\s+fpscr"),
             ("CLREX", r"clrex"), ("return", r"movs\s+pc, lr"),
             ("FPEXC as found", r"vmsr\s+fpexc"), ("the report", r"b\s+[0-9a-f]+ <lubench_undefined_report>")]
    order, at = [], 0
    for name, pattern in steps:
        found = next((i for i in range(at, len(text)) if re.match(pattern, text[i])), None)
        if found is None:
            break
        order.append(name)
        at = found + 1
    check(order == [name for name, _ in steps],
          "lubench_vfp_bounce_entry in order: " + ", ".join(n for n, _ in steps), order)
    vfp = [t for (m, _), t in zip(code, text) if VFP.match(m) and not GLUE_VFP.match(m)]
    check(code and not vfp,
          "lubench_vfp_bounce_entry: no VFP instruction but the system registers' moves, vstm and vldm", vfp)
    first = funcs.get("undefined_entry", [("", "")])[0]
    check(re.match(r"b\s+[0-9a-f]+ <lubench_vfp_bounce_entry>", "%s %s" % first) is not None,
          "the undefined-instruction vector goes to lubench_vfp_bounce_entry first", first)
    runfast = elf.disassembly(runfast_path)
    check("lubench_complete_vfp_bounce" not in runfast and "lubench_vfp_bounce_entry" in runfast,
          "an image without IEEE_SUBNORMALS has the entry but not the support code", runfast_path)
    entry = ["%s %s" % (m, o) for m, o in runfast.get("lubench_vfp_bounce_entry", [])]
    reads = [i for i, t in enumerate(entry) if re.match(r"vmrs\s+r2, fpinst\b", t)]
    tested = [t for t in entry[:reads[0] if reads else 0] if re.match(r"cmp\s+r0, #0\b", t)]
    check(bool(tested), "its entry tests the support code's weak address before it takes the bounce's words",
          entry[:12])


# The slow path of an interrupt taken with the VFP unit off or a bounce
# pending, as its VFP system-register moves and their tests run: the unit on
# first so that FPINST and FPINST2 read, both kept only for a pending bounce
# (EX, bit 31), the unit on with no bounce before any VFP data instruction;
# at the end FPINST and FPINST2 back, and FPEXC as found last.
REG = r"(?:r\d+|sb|sl|fp|ip)"
VFP_SLOW_PATH = [p.replace("REG", REG) for p in (
    r"vmsr fpexc, REG", r"tst (REG), #-2147483648", r"vmrsne REG, fpinst", r"vmrsne REG, fpinst2",
    r"vmsr fpexc, REG", r"vpush \{d0-d7\}", r"vmrs r0, fpscr", r"vmsr fpscr, r0", r"vpop \{d0-d7\}",
    r"tst (REG), #-2147483648", r"vmsrne fpinst, REG", r"vmsrne fpinst2, REG", r"vmsr fpexc, (REG)")]


def vfp_at_interrupts(path, check):
    """The IRQ and FIQ entries test FPEXC before their first VFP data
    instruction and take the slow path unless the unit is on with no bounce
    pending (EX:EN 01: FPEXC + EN sets V). QEMU keeps only EN of FPEXC, so
    the bounce's part of the path runs on a board alone: read here."""
    code = elf.disassembly(path)
    for vector, slow in (("lubench_irq_vector", "irq_vfp_off_or_bounce"),
                         ("lubench_fiq_vector", "fiq_vfp_off_or_bounce")):
        text = [m + " " + o.split("\t")[0] for m, o in code.get(vector, [])]
        first = next((i for i, t in enumerate(text) if t.startswith("v")), None)
        check(first is not None and re.fullmatch(r"vmrs %s, fpexc" % REG, text[first]) and
              text[first + 1] == "cmn %s, #1073741824" % text[first].split()[1].rstrip(",") and
              re.fullmatch(r"bvc [0-9a-f]+ <%s>" % slow, text[first + 2]),
              "%s: FPEXC tested before any VFP data instruction" % vector, text[:first + 3] if first else text)
        moves = [m + " " + o.split("\t")[0] for m, o in code.get(slow, [])
                 if m.startswith("v") or m == "tst"]
        found = [bool(re.fullmatch(p, t)) for p, t in zip(VFP_SLOW_PATH, moves)]
        check(len(moves) == len(VFP_SLOW_PATH) and all(found),
              "%s: FPEXC, FPINST and FPINST2 kept and put back around the handlers" % slow, moves)
        if len(moves) == len(VFP_SLOW_PATH):
            kept = {moves[1].split()[1].rstrip(","), moves[9].split()[1].rstrip(",")}
            check(kept == {moves[-1].split()[-1]}, "%s: FPEXC restored as it was found and tested" % slow, moves)


def library_names(objects_dir, guide, check):
    """Every global name the library's objects define for a firmware image
    is either its own, under the lubench_ prefix, the C implementation's
    (a leading underscore), a replacement of the C++ runtime's, or one the
    guide lists under "Names the library takes"; and every name listed
    there exists. A program's obvious names stay free."""
    objects = [os.path.join(d, f) for d, _, files in os.walk(objects_dir) for f in files if f.endswith(".obj")]
    defined = set()
    for path in objects:
        for line in elf.tool("nm", "-g", "--defined-only", path).splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[-2] not in "Uw":
                defined.add(parts[-1])
    text = open(guide).read()
    section = text[text.index("## Names the library takes"):]
    section = section[:section.index("The headers also define")]
    listed = set(re.findall(r"`([A-Za-z_][A-Za-z0-9_]*[A-Za-z0-9])`", section))  # not a prefix
    runtime = {n for n in defined if n.startswith("_Z")}  # operator new and delete, the terminate handler
    ours = {n for n in defined if n.startswith("lubench_") or n.startswith("_")}
    stray = sorted(defined - ours - runtime - listed)
    check(len(objects) > 20 and not stray, "the library's other global names are all listed in the guide", stray)
    stale = sorted(n for n in listed - defined if not n.startswith("_"))
    check(not stale, "every name the guide lists is one the library defines", stale)


def main():
    check = Checks()
    mode = sys.argv[1]
    if mode == "image":
        image(sys.argv[2], sys.argv[3], check)
        main_calls(sys.argv[2], check)
    elif mode == "loader":
        loader(sys.argv[2], sys.argv[3], check)
    elif mode == "bringup":
        bringup(sys.argv[2], check)
    elif mode == "register-access":
        register_access(sys.argv[2], check)
    elif mode == "board-sequences":
        board_sequences(sys.argv[2], sys.argv[3], check)
    elif mode == "exception-returns":
        exception_returns(sys.argv[2], check)
    elif mode == "library-names":
        library_names(sys.argv[2], sys.argv[3], check)
    elif mode == "vfp-support":
        vfp_support(sys.argv[2], sys.argv[3], check)
    elif mode == "vfp-at-interrupts":
        vfp_at_interrupts(sys.argv[2], check)
    elif mode == "integer-only":
        integer_only(sys.argv[2], check)
        for firmware in sys.argv[3:]:
            firmware_integer_only(firmware, check)
    else:
        sys.exit(__doc__)
    check.exit()


if __name__ == "__main__":
    main()
