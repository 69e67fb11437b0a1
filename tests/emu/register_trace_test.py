#!/usr/bin/env python3
"""Follow a built image's register accesses under QEMU, in order, and compare
them with the expected trace that the host tests also use (printed by the
expected_accesses program); time the pull set-up and hold waits as built.

  register_trace_test.py bringup LUBENCH_ELF EXPECTED_ACCESSES
      the call of bringup in the real image, with the processor state at
      main's first instruction and the status LED after bring-up
  register_trace_test.py driver-calls LUBENCH_TRACES_ELF EXPECTED_ACCESSES
      the call of driver_calls in the trace image: every pull path, SPI0
      and BSC1 set-up

UART0 and the system timer show in QEMU's trace events, SPI0 and BSC1 in its
log of accesses to unimplemented devices, all in one log file; GPIO accesses
come from gdb access watchpoints (tests/emu/gdb_follow.py), each placed in
that log by the log's size when the core stopped."""

import difflib
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import qemu  # noqa: E402
from check import Checks  # noqa: E402

GPIO = 0x20200000
GPFSEL1, GPSET0, GPCLR0, GPLEV0, GPPUD = GPIO + 0x04, GPIO + 0x1C, GPIO + 0x28, GPIO + 0x34, GPIO + 0x94
GPPUDCLK = (GPIO + 0x98, GPIO + 0x9C)
# Every GPIO register QEMU models, 0x00-0x9C; the words it reserves between
# the register pairs (0x18, 0x24, ... 0x90) would show in the log as guest errors.
GPIO_REGISTERS = [GPIO + off for off in range(0, 0xA0, 4) if off not in range(0x18, 0x94, 12)]

STACK_TOP = 0x6400000
LED = 1 << 16

# Under shift=10 the virtual clock advances 1024 ns per instruction, so the
# system timer's microseconds count instructions (to within 2.4 %).
ICOUNT = ["-icount", "shift=10,sleep=off"]
NS_PER_INSTRUCTION = 1024
# The pull control's set-up and hold: 150 iterations of a loop around one
# no-op are at least 150 instructions each.
PULL_WAIT_INSTRUCTIONS = 150

TRACE_EVENTS = ["pl011_read", "pl011_write", "bcm2835_systmr_read", "bcm2835_systmr_write"]
EVENT = re.compile(r"(pl011|bcm2835_systmr)_(read|write) (?:addr|timer \w+: offset) 0x([0-9a-f]+) "
                   r"(?:value|data) 0x([0-9a-f]+)$")
EVENT_BASE = {"pl011": 0x20201000, "bcm2835_systmr": 0x20003000}
UNIMP = re.compile(r"(bcm2835-spi0|bcm2835-i2c1): unimplemented device (read|write) +"
                   r"\(size (\d+), offset 0x([0-9a-f]+)(?:, value 0x([0-9a-f]+))?\)$")
UNIMP_BASE = {"bcm2835-spi0": 0x20204000, "bcm2835-i2c1": 0x20804000}
# The guest error that goes with each of init_syst's writes to the timer's
# read-only counters (the board ignores them too); the access itself is
# logged by the trace event.
READ_ONLY_COUNTER = re.compile(r"bcm2835_systmr_write: read-only ofs 0x[48]$")


def expected_accesses(program, sequence):
    """[(op, address, value)] and {address: name} from the printing program."""
    out = subprocess.run([program, sequence], check=True, capture_output=True, text=True).stdout
    trace, names = [], {}
    for line in out.splitlines():
        op, address, value, name = line.split(None, 3)
        trace.append((op, int(address, 16), int(value, 16)))
        names[int(address, 16)] = name
    return trace, names


def log_lines(path):
    """(byte offset, text) of each complete line of QEMU's log."""
    with open(path, "rb") as f:
        data = f.read()
    offset = 0
    for raw in data.splitlines(keepends=True):
        if raw.endswith(b"\n"):
            yield offset, raw.decode(errors="replace").rstrip("\n")
        offset += len(raw)


def logged_access(line):
    """(op, address, value) of a log line, None for the ignored guest error,
    or the text itself if it is neither."""
    m = EVENT.search(line)
    if m:
        return ("R" if m.group(2) == "read" else "W", EVENT_BASE[m.group(1)] + int(m.group(3), 16),
                int(m.group(4), 16))
    m = UNIMP.search(line)
    if m:
        if m.group(3) != "4":
            return ("?", UNIMP_BASE[m.group(1)] + int(m.group(4), 16), 0)
        # QEMU's placeholder reads 0.
        return ("R" if m.group(2) == "read" else "W", UNIMP_BASE[m.group(1)] + int(m.group(4), 16),
                int(m.group(5) or "0", 16))
    if READ_ONLY_COUNTER.search(line):
        return None
    return line


def follow(elf, function, at_main, after):
    """Boot elf halted, run it to main, then through one call of function with
    the GPIO block watched (function None: from _start to main, the start-up
    itself); return gdb's record and the ordered accesses."""
    with qemu.Board(elf, gdb=True, log_errors=True, halted=True,
                    extra_args=ICOUNT + [a for e in TRACE_EVENTS for a in ("-trace", e)]) as board:
        config = os.path.join(board.dir, "follow.json")
        result_path = os.path.join(board.dir, "result.json")
        with open(config, "w") as f:
            json.dump({"port": board.gdb_port, "log": board.errors, "function": function,
                       "watch": GPIO_REGISTERS, "at_main": at_main, "after": after, "out": result_path}, f)
        done = subprocess.run([qemu.GDB, "-nx", "-batch", "-x", os.path.join(HERE, "gdb_follow.py"), elf],
                              env=dict(os.environ, LUBENCH_FOLLOW=config), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=180)
        if not os.path.exists(result_path):
            sys.exit("gdb could not follow %s:\n%s" % (function, (done.stdout + done.stderr)[-3000:]))
        with open(result_path) as f:
            record = json.load(f)
        log = list(log_lines(board.errors))

    events, unexpected = [], []
    excluded = record["excluded"]
    for offset, line in log:
        if not record["start"] <= offset < record["end"]:
            continue
        if any(lo <= offset < hi for lo, hi in excluded):
            continue  # the debugger's own CLO read
        found = logged_access(line)
        if isinstance(found, tuple):
            events.append((offset, 1, len(events), found))
        elif found is not None:
            unexpected.append(line)
    for i, g in enumerate(record["gpio"]):
        # Lines logged before the stop happened before this access.
        events.append((g["log"], 0, i, (g["op"], g["address"], g["value"])))
    events.sort(key=lambda e: e[:3])
    return record, [e[3] for e in events], unexpected


def describe(access, names):
    op, address, value = access
    return "%s %-12s %#010x" % (op, names.get(address, "%#010x" % address), value)


def compare(check, observed, expected, names, what):
    if not check(observed == expected, "%s: the image's accesses are the expected %d, in order"
                 % (what, len(expected)), "%d accesses" % len(observed)):
        diff = difflib.unified_diff([describe(a, names) for a in expected], [describe(a, names) for a in observed],
                                    "expected", "the image under QEMU", lineterm="", n=4)
        print("\n".join(diff))


def pull_waits(check, record, expected):
    """Each pull in the observed GPIO accesses: GPPUD written, then the
    clock bit, then the clock removed; at least 150 instructions before each
    of the two clock writes."""
    gpio = record["gpio"]
    pulls = 0
    for i in range(len(gpio) - 2):
        code, clock, release = gpio[i:i + 3]
        if not (code["op"] == "W" and code["address"] == GPPUD and clock["op"] == "W"
                and clock["address"] in GPPUDCLK and clock["value"] != 0):
            continue
        pulls += 1
        setup = (clock["clo"] - code["clo"]) * 1000 // NS_PER_INSTRUCTION
        released = release["op"] == "W" and release["address"] == clock["address"] and release["value"] == 0
        hold = (release["clo"] - clock["clo"]) * 1000 // NS_PER_INSTRUCTION if released else 0
        check(setup >= PULL_WAIT_INSTRUCTIONS and hold >= PULL_WAIT_INSTRUCTIONS,
              "pull code %d through GPPUDCLK%d = %#010x: set-up %d and hold %d instructions, each at least %d"
              % (code["value"], GPPUDCLK.index(clock["address"]), clock["value"], setup, hold,
                 PULL_WAIT_INSTRUCTIONS),
              None if released else "the next access does not remove the clock")
    wanted = sum(1 for op, address, _ in expected if op == "W" and address == GPPUD)
    check(pulls == wanted, "%d pulls clocked, as expected" % wanted, pulls)


def bringup(elf, program, check):
    expected, names = expected_accesses(program, "bringup")
    at_main = {"sp": "$sp", "cpsr": "$cpsr", "read_to": "read_to", "write_to": "write_to",
               "divider": "divider", "SS_PORT": "SS_PORT", "heap_end": "(unsigned int)heap_end",
               "__bss_end": "(unsigned int)&__bss_end"}
    after = {"GPFSEL1": "*(unsigned int *)%#x" % GPFSEL1, "GPLEV0": "*(unsigned int *)%#x" % GPLEV0}
    record, observed, unexpected = follow(elf, "bringup", at_main, after)

    m = record["at_main"]
    check(m["sp"] == STACK_TOP, "main is entered with the stack pointer at the stack top 0x6400000", hex(m["sp"]))
    check(m["cpsr"] & 0xFF == 0xD3, "main is entered in Supervisor mode, ARM state, IRQ and FIQ masked",
          hex(m["cpsr"]))
    check(m["read_to"] == m["write_to"] == 2 ** 64 - 1, "read_to and write_to load as all ones",
          (hex(m["read_to"]), hex(m["write_to"])))
    check(m["divider"] == 1500, "divider loads as 1500", m["divider"])
    check(m["SS_PORT"] == -1, "SS_PORT loads as -1", m["SS_PORT"])
    check(m["heap_end"] == m["__bss_end"], "heap_end loads as __bss_end", (hex(m["heap_end"]), hex(m["__bss_end"])))

    compare(check, observed, expected, names, "bringup")
    check(not unexpected, "QEMU logged nothing else during bring-up", unexpected[:5])
    a = record["after"]
    check((a["GPFSEL1"] >> 18) & 7 == 0b001, "after bring-up GPIO16 is an output", hex(a["GPFSEL1"]))
    check(a["GPLEV0"] & LED == 0, "after bring-up GPIO16 is low: the status LED is on", hex(a["GPLEV0"]))
    check(("W", GPCLR0, LED) in observed, "bring-up writes GPIO16's bit to GPCLR0")
    check(not any(op == "W" and address == GPSET0 for op, address, _ in observed), "bring-up never writes GPSET0")
    pull_waits(check, record, expected)


def driver_calls(elf, program, check):
    expected, names = expected_accesses(program, "driver-calls")
    record, observed, unexpected = follow(elf, "driver_calls", {}, {})
    compare(check, observed, expected, names, "driver_calls")
    check(not unexpected, "QEMU logged nothing else during the calls", unexpected[:5])
    pull_waits(check, record, expected)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("bringup", "driver-calls"):
        sys.exit(__doc__)
    check = Checks()
    (bringup if sys.argv[1] == "bringup" else driver_calls)(sys.argv[2], sys.argv[3], check)
    check.exit()


if __name__ == "__main__":
    main()
