#!/usr/bin/env python3
"""The user's tools tell the truth: make run's checker, the JSON files of
make run and make bench, and no files left in the temporary folder.

  tools_test.py checker
  tools_test.py outputs LUBENCH_ELF LUBENCH_BENCH_ELF
  tools_test.py litter LUBENCH_ELF LUBENCH_BENCH_ELF
  tools_test.py fresh-folder DIR | empty-folder DIR"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, TOOLS)
sys.path.insert(0, HERE)
import bench    # noqa: E402
import qemu     # noqa: E402
from check import Checks, as_text  # noqa: E402

RUN = os.path.join(TOOLS, "run.py")
BENCH = os.path.join(TOOLS, "bench.py")


def tool(*args, env=None, timeout=120):
    return subprocess.run([sys.executable, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, timeout=timeout)


def good_report(values=None, start=36, end=3176, diff=None):
    values = values or [" 1.00 "] * 192
    return (b" " * 100 + b"\nx:\n" + "".join(values).encode() + b"\n"
            + b"start time: %d\nend time: %d\ndifference: %d\n" % (start, end, end - start if diff is None else diff))


def with_value(index, field):
    values = [" 1.00 "] * 192
    values[index] = field
    return good_report(values)


def checker(check):
    """Synthetic reports through run.py --check: each fault gives exit 1 and
    names what is wrong; the right report passes with the solve's time."""
    cases = [  # (what, report, words the verdict must hold)
        ("a large value at index 0", with_value(0, " 18529.00 "), "x[0] prints as 18529.00"),
        ("a negative value at index 17", with_value(17, "-1.00 "), "x[17] prints as -1.00"),
        ("a value at the last index", with_value(191, " 0.99 "), "x[191] prints as 0.99"),
        ("a wrong difference", good_report(diff=3141), "difference 3141 is not end 3176 - start 36"),
        ("99 preamble spaces", good_report()[1:], "line 1 is 99 spaces"),
        ("191 values", good_report([" 1.00 "] * 191), "191 values, not 192"),
        ("a carriage return", good_report().replace(b"x:\n", b"x:\r\n"), "byte 103 is a carriage return"),
        ("no x: line", good_report().replace(b"x:\n", b""), "line 2 is not 'x:'"),
        ("bytes that are not text", good_report().replace(b"x:\n", b"x\xff\x00:\n"),
         "line 2 is not 'x:': 'x\\xff\\x00:'"),
        ("a value without its space", good_report().replace(b" 1.00  1.00 ", b" 1.00 1.00 ", 1),
         "not fields of '% 2.2f '"),
        ("no end time", good_report().replace(b"end time: 3176\n", b""), "the report has 5 lines"),
        ("193 values", good_report([" 1.00 "] * 193), "193 values, not 192"),
        ("a 101-space preamble", b" " + good_report(), "line 1 is 101 spaces"),
        ("a line after the difference", good_report() + b"difference: 3140\n", "the report has 7 lines"),
        # Impossible times: a stopped timer, and an end below the start
        # with the difference negative or taken modulo 2^64.
        ("a difference of 0", good_report(start=3176, end=3176), "difference 0: the solve took no time"),
        ("all three times 0", good_report(start=0, end=0), "difference 0: the solve took no time"),
        ("an end below the start", good_report(start=5000, end=1000),
         "end time 1000 is below start time 5000"),
        ("an end below the start, difference modulo 2^64", good_report(start=5000, end=1000, diff=2**64 - 4000),
         "end time 1000 is below start time 5000"),
    ]
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "report.txt")
        for what, data, words in cases:
            with open(path, "wb") as f:
                f.write(data)
            done = tool(RUN, "--check", path)
            err = as_text(done.stderr)
            last = err.strip().splitlines()[-1] if err.strip() else ""
            check(done.returncode == 1 and words in err and last.startswith("run: FAIL"),
                  "report with %s: exit 1, names it, ends in a FAIL verdict" % what,
                  "exit %d, %r" % (done.returncode, err))

        with open(path, "wb") as f:
            f.write(good_report())
        json_path = os.path.join(work, "run.json")
        for flags, clock in ((["--icount"], "3140 us = 3140000 instructions"), ([], "3140 us of wall-clock")):
            done = tool(RUN, "--check", path, "--json", json_path, *flags)
            err = as_text(done.stderr).strip().splitlines()
            check(done.returncode == 0 and len(err) == 1 and err[0].startswith("run: PASS (checked: ")
                  and clock in err[0], "the right report %s: one PASS line with the solve's time as %s"
                  % ("with " + flags[0] if flags else "without --icount", clock.split(" ", 3)[3]), err)

        # --json into a folder that does not exist yet creates it; one that
        # cannot be made is refused with a message and exit 1.
        nested = os.path.join(work, "new", "folder", "run.json")
        done = tool(RUN, "--check", path, "--json", nested)
        check(done.returncode == 0 and os.path.isfile(nested), "--json into a missing folder creates it",
              (done.returncode, done.stderr[-300:]))
        blocked = os.path.join(path, "run.json")  # below a file
        done = tool(RUN, "--check", path, "--json", blocked)
        err = as_text(done.stderr)
        check(done.returncode == 1 and "run: cannot write %s" % blocked in err,
              "--json below a file: exit 1 and a message", (done.returncode, err[-300:]))

        with open(path, "wb") as f:
            f.write(with_value(5, "-0.50 "))
        tool(RUN, "--check", path, "--json", json_path)
        with open(json_path) as f:
            got = json.load(f)
        check(got["verdict"] == "fail" and got["values"][5] == "-0.50" and got["values"].count("1.00") == 191
              and got["clock"] == "wall-clock emulation" and got["instructions"] is None
              and "x[5] prints as -0.50, not 1.00" in got["problems"],
              "run.json of a wrong report: the verdict, the problem and the values as printed",
              dict(got, values=got["values"][:8]))


def outputs(check, image, bench_image):
    """make run and make bench on the real images: each JSON file lands
    beside its ELF and agrees with what the image printed."""
    with tempfile.TemporaryDirectory() as work:
        elf = shutil.copy(image, work)
        done = tool(RUN, "--icount", elf)
        with open(os.path.join(work, "run.json")) as f:
            got = json.load(f)
        m = re.search(rb"start time: (\d+)\nend time: (\d+)\ndifference: (\d+)\n\Z", done.stdout)
        check(done.returncode == 0 and m is not None, "run.py passes the real image and shows its report",
              (done.returncode, done.stderr[-300:]))
        check(got["verdict"] == "pass" and got["problems"] == [] and got["clock"] == "instructions"
              and got["values"] == ["1.00"] * 192, "run.json: pass, instruction clock, 192 values 1.00",
              {k: got[k] for k in ("verdict", "problems", "clock")})
        if m:
            start, end, diff = (int(g) for g in m.groups())
            check((got["start_us"], got["end_us"], got["difference_us"]) == (start, end, diff)
                  and got["instructions"] == diff * 1000 and diff == end - start,
                  "run.json: the printed times and instructions = 1000 x difference", got)

        elf = shutil.copy(bench_image, work)
        shutil.copy(os.path.join(os.path.dirname(bench_image), "lubench_shapes.elf"), work)
        done = tool(BENCH, elf)
        with open(os.path.join(work, "bench.json")) as f:
            got = json.load(f)
        text = as_text(done.stdout)
        check(done.returncode == 0 and got["verdict"] == "pass" and got["bit_exact"] is True,
              "bench.json: pass, bit for bit identical", (done.returncode, got["verdict"], got["bit_exact"]))
        ins = got["instructions"]
        rows = [(label, ins["reference"][key], ins["myLUsolver"][key], got["ref_over_ship"][key])
                for key, label in bench.PHASES]
        check(all("%-22s %12d %12d %10.2f" % row in text for row in rows),
              "bench.json: both solvers' instructions per phase and ref/ship as the table prints them", rows)
        floor = got["floor"]
        per_mls = got["instructions_per_multiply_subtract"]
        line = "instructions per multiply-subtract:  %.2f myLUsolver, %.2f reference" % (
            per_mls["myLUsolver"], per_mls["reference"])
        check(line in text and per_mls["myLUsolver"] < per_mls["reference"],
              "bench.json: instructions per multiply-subtract of each solver as printed", per_mls)
        check(floor["operations"] == floor["divisions"] + floor["multiplications"] + floor["multiply_subtracts"]
              and "floor: %d floating-point operations" % floor["operations"] in text
              and "%.2f myLUsolver (%d)" % (got["doubles_moved_per_multiply_subtract"]["myLUsolver"],
                                            got["doubles_moved"]["myLUsolver"]) in text
              and "myLUsolver / floor:                  %.2f" % got["over_floor"]["myLUsolver"] in text,
              "bench.json: floor, doubles moved and ratios as printed", floor)
        ins_floor, moved_floor = got["instruction_floor"], got["doubles_moved_floor"]
        check("\ninstruction floor: %d (" % ins_floor["instructions"] in text
              and "myLUsolver / instruction floor:      %.3f" % ins_floor["myLUsolver_over_floor"] in text
              and "doubles-moved floor: %d, %.2f per multiply-subtract" % (
                  moved_floor["doubles"], moved_floor["per_multiply_subtract"]) in text
              and "myLUsolver / doubles-moved floor:    %.3f" % moved_floor["myLUsolver_over_floor"] in text,
              "bench.json: both floors and the solver's ratio to each as printed", (ins_floor, moved_floor))
        check(floor["operations"] < ins_floor["instructions"] <= ins["myLUsolver"]["total"]
              and ins_floor["myLUsolver_over_floor"] >= 1
              and moved_floor["doubles"] <= got["doubles_moved"]["myLUsolver"]
              and moved_floor["myLUsolver_over_floor"] >= 1,
              "the floors lie at or below what the shipped solver takes, the instruction floor above the "
              "operations alone", (ins_floor, moved_floor, ins["myLUsolver"]["total"], got["doubles_moved"]))

        # The shipped image's traffic, measured beside it: the loops' count
        # plus the registers lu_factor and lu_forward (d8-d15) and
        # lu_backward (d8-d14) save and restore.
        traffic = got.get("measured_traffic", {})
        saves = 2 * (8 + 8 + 7)
        check(traffic.get("image") == "lubench.elf" and traffic.get("dcache") == "off"
              and traffic.get("doubles_moved") == got["doubles_moved"]["myLUsolver"] + saves
              and traffic.get("register_saves") == saves
              and traffic["doubles_loaded"] + traffic["doubles_stored"] == traffic["doubles_moved"]
              and "doubles moved: %d measured (%d loaded, %d stored), %d derived from the loops + %d register saves"
              % (traffic["doubles_moved"], traffic["doubles_loaded"], traffic["doubles_stored"],
                 got["doubles_moved"]["myLUsolver"], saves) in text,
              "bench.json: the measured doubles are the derived count and the register saves, as printed",
              {k: traffic.get(k) for k in ("image", "dcache", "doubles_moved", "register_saves")})
        check(traffic.get("requests", 0) < traffic.get("beats", 0)
              and "memory instructions: %d requests, %d beats" % (traffic["requests"], traffic["beats"]) in text,
              "bench.json: requests and beats as printed", {k: traffic.get(k) for k in ("requests", "beats")})
        model = got.get("board_model", {})
        shapes = {s["shape"]: s for s in model.get("shapes", [])}
        ship = shapes.get("1x4x6", {})
        rows_ok = all(("%-17s%-9s%12d %10d %10d" % (s["shape"] + (" shipped" if s["shipped"] else ""), s["source"],
                                                    s["instructions"], s["requests"], s["beats"])
                       + "".join(" %9.2f" % s["ms"][str(c)] for c in model["request_cycles"])) in text
                      for s in shapes.values())
        check(set(shapes) >= {"1x4x6", "1x8x4", "2x4x2", "2x6x1", "3x4x1"} and len(model["request_cycles"]) == 3
              and ship.get("shipped") and ship.get("source") == "measured"
              and (ship["requests"], ship["beats"]) == (traffic["requests"], traffic["beats"]) and rows_ok,
              "bench.json: the model's time for each shape at three request costs, the shipped one measured, "
              "as printed", sorted(shapes))

        kernels = got.get("shape_kernels", {})
        for name in ("2x4x2", "3x4x1"):
            k = kernels.get(name, {})
            check(k.get("bit_exact") is True and shapes.get(name, {}).get("source") == "measured"
                  and shapes[name]["requests"] == k["requests"]
                  and "%s: %d instructions, %d requests, %d beats, measured in lubench_shapes.elf; A, c and x "
                  "identical bit for bit to myLUsolver's" % (name, k["instructions"], k["requests"], k["beats"])
                  in text,
                  "bench.json: the %s kernel measured, its results the shipped solver's bit for bit" % name, k)

        # A run whose results differ: not bit-exact, and the verdict says so.
        failed = text.replace("A, c and x: identical bit for bit in all four runs\nbench: PASS",
                              "FAIL myLUsolver, one call: x[3] = 1, reference 1\nbench: FAIL (1 runs)")
        figures, missing = bench.parse(failed)
        check(failed != text and figures["bit_exact"] is False and figures["verdict"] == "fail" and not missing,
              "bench's reader: a FAIL run is not bit-exact", figures["verdict"])
        for line, changed in (("back substitution", "back subst"),
                              ("instruction floor", "instruction flor"),
                              ("doubles-moved floor", "doubles-moved flor")):
            figures, missing = bench.parse(text.replace("\n" + line, "\n" + changed))
            check(missing == [line] and figures["verdict"] == "fail",
                  "bench's reader: a line it cannot read (%s) is named and fails the verdict" % line, missing)


def swept(folder):
    """What a run left: the files in folder and the QEMU processes still
    running on files there. Both are then removed, so that each case is
    judged on its own."""
    procs = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if folder.encode() in cmd and qemu.QEMU.encode() in cmd:
            procs.append(int(pid))
    files = sorted(os.listdir(folder))
    for pid in procs:
        os.kill(pid, signal.SIGKILL)
    for name in files:
        shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
    return files, procs


def interrupted(folder, env, image, sig):
    """Start a run that never finishes (the report image under bench.py),
    wait until QEMU writes its serial file, then send sig."""
    proc = subprocess.Popen([sys.executable, BENCH, "--timeout", "60", image], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not any(
            os.path.exists(os.path.join(folder, d, "uart.log")) for d in os.listdir(folder)):
        time.sleep(0.05)
    time.sleep(0.3)
    proc.send_signal(sig)
    try:
        proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return "did not end"
    return proc.returncode


def litter(check, image, bench_image):
    """Every way a run can end leaves the temporary folder as it was."""
    with tempfile.TemporaryDirectory() as home:
        folder = os.path.join(home, "tmp")
        os.mkdir(folder)
        env = dict(os.environ, TMPDIR=folder)
        json_path = os.path.join(home, "out.json")
        runs = [
            ("make run", [RUN, "--json", json_path, image], 0),
            ("make run ICOUNT=1", [RUN, "--icount", "--json", json_path, image], 0),
            ("make bench", [BENCH, "--json", json_path, bench_image], 0),
            ("a run that times out", [RUN, "--timeout", "0.01", "--json", json_path, image], 1),
            ("a bench that times out", [BENCH, "--timeout", "0.01", "--json", json_path, bench_image], 1),
            ("a missing ELF", [RUN, os.path.join(home, "missing.elf")], 1),
            ("QEMU failing to start", [RUN, "--json", json_path, home], 1),
        ]
        for what, args, code in runs:
            done = tool(*args, env=env)
            left = swept(folder)
            check(done.returncode == code and left == ([], []),
                  "%s: exit %d, nothing left in the temporary folder" % (what, code),
                  (done.returncode, left, done.stderr[-200:]))
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            code = interrupted(folder, env, image, sig)
            left = swept(folder)
            check(code in (130, 128 + sig) and left == ([], []),
                  "a run stopped by %s: nothing left, QEMU ended" % signal.Signals(sig).name, (code, left))

        # An exception inside a run unwinds through the board.
        tempfile.tempdir = folder
        try:
            with qemu.Board(image):
                raise RuntimeError("stop here")
        except RuntimeError:
            pass
        finally:
            tempfile.tempdir = None
        left = swept(folder)
        check(left == ([], []), "an exception during a run: nothing left, QEMU ended", left)


def main():
    what = sys.argv[1]
    if what == "fresh-folder":
        shutil.rmtree(sys.argv[2], ignore_errors=True)
        os.makedirs(sys.argv[2])
        return
    if what == "empty-folder":
        left = os.listdir(sys.argv[2])
        print("left in %s: %s" % (sys.argv[2], left or "nothing"))
        sys.exit(1 if left else 0)
    check = Checks()
    {"checker": checker, "outputs": outputs, "litter": litter}[what](check, *sys.argv[2:])
    check.exit()


if __name__ == "__main__":
    main()
