"""Runs inside gdb-multiarch (-batch -x) against an image that QEMU holds at
_start: follows one call of a function (or, with function null, the
start-up from _start to main) and records every access it makes to the
GPIO block, which QEMU has no trace event for.

The configuration (a JSON file named by LUBENCH_FOLLOW) gives the gdb port,
QEMU's log file, the function, the GPIO registers to watch, and expressions
to read at main's first instruction and after the call. The result, also
JSON, goes to the file it names.

Access watchpoints stop the core after the load or store; the instruction
before the stop tells whether it was a load or a store and which register
holds the word. At each stop the system timer's CLO is read: under
-icount shift=10 it counts about one per instruction, which times the waits
between accesses. That read shows in QEMU's log as a timer access of the
debugger's, so the log's size is noted before and after it."""

import json
import os
import re
import time

import gdb  # noqa: F401 (provided by gdb)

CLO = 0x20003004
ALIASES = {"sb": "r9", "sl": "r10", "fp": "r11", "ip": "r12"}
WORD_ACCESS = re.compile(r"(ldr|str)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?\s+(\w+),")
MAX_STOPS = 5000

config = json.load(open(os.environ["LUBENCH_FOLLOW"]))
hits = []


def log_size():
    try:
        return os.path.getsize(config["log"])
    except OSError:
        return 0


def value(expression):
    return int(gdb.parse_and_eval(expression))


def on_stop(event):
    if isinstance(event, gdb.BreakpointEvent):
        hits.extend(event.breakpoints)


def connect():
    # QEMU may not be listening yet.
    deadline = time.monotonic() + 20
    while True:
        try:
            gdb.execute("target remote 127.0.0.1:%d" % config["port"], to_string=True)
            return
        except gdb.error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def run_to(address):
    bp = gdb.Breakpoint("*%#x" % address, internal=True, temporary=True)
    gdb.execute("continue", to_string=True)
    pc = int(gdb.selected_frame().pc())
    if bp.is_valid():
        bp.delete()
    return pc == address


def access(frame, watched):
    """What the instruction before the stop did: (R or W, address, value, text)."""
    text = frame.architecture().disassemble(int(frame.pc()) - 4)[0]["asm"]
    addresses = [watched[b.number] for b in hits if b.number in watched]
    m = WORD_ACCESS.match(text)
    if len(addresses) != 1 or not m:
        # A byte, halfword, double or multiple access, or one instruction
        # reaching several registers: not a single word access.
        return {"op": "?", "address": addresses[0] if addresses else 0, "value": 0, "text": text}
    reg = ALIASES.get(m.group(3), m.group(3))
    word = int(frame.read_register(reg)) & 0xFFFFFFFF
    return {"op": "R" if m.group(1) == "ldr" else "W", "address": addresses[0], "value": word, "text": text}


def main():
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.events.stop.connect(on_stop)
    connect()
    result = {"ok": False}
    main_entry = value("(unsigned int)&main")
    if config["function"] is None:
        # The start-up itself: from _start, where QEMU holds the core, to main.
        back = main_entry
    else:
        if not run_to(main_entry):
            raise gdb.GdbError("the core did not reach main")
        result["at_main"] = {name: value(expr) for name, expr in config["at_main"].items()}

        entry = value("(unsigned int)&%s" % config["function"])
        if not run_to(entry):
            raise gdb.GdbError("the core did not reach %s" % config["function"])
        back = value("$lr")
    result["start"] = log_size()

    watched, points = {}, []
    for address in config["watch"]:
        wp = gdb.Breakpoint("*(unsigned int *)%#x" % address, gdb.BP_WATCHPOINT, gdb.WP_ACCESS, internal=True)
        watched[wp.number] = address
        points.append(wp)
    points.append(gdb.Breakpoint("*%#x" % back, internal=True))

    accesses, excluded = [], []
    for _ in range(MAX_STOPS):
        hits.clear()
        gdb.execute("continue", to_string=True)
        frame = gdb.selected_frame()
        if int(frame.pc()) == back and not any(b.number in watched for b in hits):
            break
        record = access(frame, watched)
        record["log"] = log_size()
        record["clo"] = value("*(unsigned int *)%#x" % CLO)
        excluded.append([record["log"], log_size()])
        accesses.append(record)
    else:
        raise gdb.GdbError("more than %d GPIO accesses" % MAX_STOPS)
    result["end"] = log_size()
    for point in points:
        point.delete()
    result["gpio"] = accesses
    result["excluded"] = excluded
    result["after"] = {name: value(expr) for name, expr in config["after"].items()}
    result["ok"] = True
    with open(config["out"], "w") as f:
        json.dump(result, f)


try:
    main()
finally:
    gdb.execute("kill", to_string=True)
