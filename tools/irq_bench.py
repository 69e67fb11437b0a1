#!/usr/bin/env python3
"""The cost of an interrupt in firmware images, in instructions: boot the
interrupt benchmark image under QEMU's instruction clock with every
instruction traced, and count

  to the handler   from the compare match (the IRQ exception is taken at
                   the instruction where the virtual clock reaches the
                   compare) to the first instruction of a handler attached
                   with irq_attach, and of an alarm's callback;
  empty handler    the whole entry and return of an IRQ whose handler is a
                   lone return: every instruction from the exception to
                   the interrupted code's, but the handler's own, plus one;
  FIQ masked       the longest run of instructions with FIQ masked in each
                   of the library's critical sections the image makes (a
                   walk of a full alarm queue, a wait for an item, ...),
                   with FIQ unmasked around them: how long an FIQ may wait.

  tools/irq_bench.py [--timeout S] [--json PATH] [ELF]

QEMU runs one instruction per translation block (-singlestep) and logs
each (-d exec,nochain) and each exception (-d int), and in a second run
the registers before each (-d cpu); an instruction that touches a device
register is begun again (cpu_io_recompile) and counted once. The figures
go to a JSON file, irq_bench.json beside the ELF unless --json says
otherwise."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu  # noqa: E402

HANDLER = "irq_bench_handler"
ALARM = "irq_bench_alarm"
TRACE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")
REWOUND = re.compile(r"^cpu_io_recompile: rewound execution of TB to ([0-9a-f]+)")
IRQ = "Taking exception 5 [IRQ]"
R0 = re.compile(r"^R00=([0-9a-f]{8})")
PSR = re.compile(r"^PSR=([0-9a-f]{8})")
PSR_F, PSR_MODE, MODE_FIQ = 1 << 6, 0x1F, 0x11
# The critical sections between irq_bench_step(n) and irq_bench_step(n + 1),
# in the image's order; None: set-up, not counted.
STEP = "irq_bench_step"
SECTIONS = ("alarm_in, the new head", None, "alarm_in, behind 63 alarms", "alarm_cancel, the last of 64",
            "alarm_cancel, the head", "irq_attach", "gpio_on_edge", "uart0_irq_begin", "uart0_irq_putc",
            "alarm_in, the new head before 62", "irq_queue pop, asleep until a push")
RETURN = re.compile(r"^Exception return from AArch32 irq to \w+ PC (0x[0-9a-f]+)")


def symbols(elf):
    out = subprocess.run(["arm-none-eabi-nm", elf], check=True, capture_output=True, text=True).stdout
    rows = (line.split() for line in out.splitlines())
    return {row[2]: int(row[0], 16) for row in rows if len(row) == 3}


def events(log):
    """The log as a list: ("pc", address) per instruction executed once,
    ("irq",) per IRQ taken, ("return", address) per return from one."""
    out = []
    for line in log.splitlines():
        m = TRACE.match(line)
        if m:
            out.append(("pc", int(m.group(1), 16)))
            continue
        m = REWOUND.match(line)
        if m and out and out[-1] == ("pc", int(m.group(1), 16)):
            out.pop()  # begun again: the instruction runs once
        elif line.startswith(IRQ):
            out.append(("irq",))
        else:
            m = RETURN.match(line)
            if m:
                out.append(("return", int(m.group(1), 16)))
    return out


def interrupts(trace):
    """Each IRQ as the list of the instruction addresses it ran, up to its
    return, and the address it returned to."""
    taken, current = [], None
    for event in trace:
        if event[0] == "irq":
            current = []
        elif current is not None and event[0] == "pc":
            current.append(event[1])
        elif current is not None and event[0] == "return":
            taken.append((current, event[1]))
            current = None
    return taken


def states(log):
    """Each instruction executed once, as [address, r0, CPSR] before it."""
    out = []
    for line in log.splitlines():
        m = TRACE.match(line)
        if m:
            out.append([int(m.group(1), 16), None, None])
            continue
        m = REWOUND.match(line)
        if m and out and out[-1][0] == int(m.group(1), 16):
            out.pop()  # begun again: the instruction runs once
            continue
        m = R0.match(line) or PSR.match(line)
        if m and out:
            out[-1][1 if line.startswith("R00") else 2] = int(m.group(1), 16)
    return out


def trace(elf, timeout, flags):
    work = tempfile.mkdtemp(prefix="lubench-")
    try:
        log_path = os.path.join(work, "trace.log")
        cmd = qemu.firmware_command(elf, "file:" + os.path.join(work, "uart.log"), icount=True)
        cmd += ["-singlestep", "-d", flags, "-D", log_path]
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        with open(log_path) as f:
            log = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if done.returncode != 0:
        raise RuntimeError("the image ended with status %d" % done.returncode)
    return log


def fiq_masked(elf, timeout):
    """The longest run of instructions with FIQ masked, outside FIQ mode, in
    each critical section of SECTIONS."""
    start = symbols(elf)[STEP]
    longest, step, run = {}, None, 0
    for address, r0, psr in states(trace(elf, timeout, "exec,cpu,nochain")):
        if address == start:
            step, run = r0, 0
            continue
        if step is None or step >= len(SECTIONS) or SECTIONS[step] is None:
            continue
        run = run + 1 if psr & PSR_F and psr & PSR_MODE != MODE_FIQ else 0
        longest[SECTIONS[step]] = max(longest.get(SECTIONS[step], 0), run)
    missing = [name for name in SECTIONS if name is not None and name not in longest]
    if missing:
        raise RuntimeError("critical sections not found in the trace: %s" % missing)
    return longest


def measure(elf, timeout):
    syms = symbols(elf)
    log = trace(elf, timeout, "exec,int,nochain")
    figures = {}
    for name, key in ((HANDLER, "irq_attach"), (ALARM, "alarm")):
        start = syms[name]
        counts = []
        for pcs, back in interrupts(events(log)):
            if start in pcs:
                to_handler = pcs.index(start)
                # The handler's own instructions: from its first to its
                # return into the dispatcher (the next address outside it).
                end = to_handler
                while end < len(pcs) and start <= pcs[end] < start + 0x40:
                    end += 1
                counts.append({"to_handler": to_handler, "handler": end - to_handler,
                               "empty_handler_total": len(pcs) - (end - to_handler) + 1})
        if len(counts) < 2 or counts[-2] != counts[-1]:  # the first may differ (a queue found empty)
            raise RuntimeError("%s: runs differ or none found: %s" % (name, counts))
        figures[key] = counts[-1]
    figures["fiq_masked"] = fiq_masked(elf, timeout)
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("elf", nargs="?", default="build/lubench_irq_bench.elf", help="the image (default: %(default)s)")
    ap.add_argument("--timeout", type=float, default=120, help="seconds to wait for the run")
    ap.add_argument("--json", metavar="PATH", help="where to write the figures")
    args = ap.parse_args()
    json_path = args.json or os.path.join(os.path.dirname(args.elf) or ".", "irq_bench.json")
    if not os.path.exists(args.elf):
        print("irq bench: %s does not exist; run make first" % args.elf, file=sys.stderr)
        return 1
    try:
        figures = measure(args.elf, args.timeout)
    except (RuntimeError, KeyError, subprocess.TimeoutExpired) as e:
        print("irq bench: FAIL: %s" % e, file=sys.stderr)
        return 1
    a, b = figures["irq_attach"], figures["alarm"]
    print("instructions from the compare match to the handler: %d (irq_attach), %d (an alarm's callback)"
          % (a["to_handler"], b["to_handler"]))
    print("instructions for an empty handler, entry to return: %d (irq_attach), %d (an alarm's callback)"
          % (a["empty_handler_total"], b["empty_handler_total"]))
    print("goal: at most 40 to the handler, 80 in all")
    masked = figures["fiq_masked"]
    worst = max(masked, key=masked.get)
    print("instructions with FIQ masked in a critical section, at most: %d (%s)" % (masked[worst], worst))
    for name, count in masked.items():
        print("  %5d  %s" % (count, name))
    return 0 if qemu.write_json("irq bench", json_path, figures) else 1


if __name__ == "__main__":
    sys.exit(main())
