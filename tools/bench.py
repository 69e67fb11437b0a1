#!/usr/bin/env python3
"""Boot the solver benchmark image under QEMU's instruction clock, show its
table as it arrives, and exit 0 only if it ends in "bench: PASS" and the
table can be read.

  tools/bench.py [--timeout S] [--json PATH] [ELF]

With -icount shift=0,sleep=off every instruction advances the virtual clock
by 1 ns, so the image's timer differences are instruction counts and the
figures repeat exactly.

The table's columns: "reference" is the plain loops of the algorithm,
"myLUsolver" the shipped solver, "ref/ship" the first divided by the second
(how many times fewer instructions the shipped solver needs). The floor is
the number of floating-point operations the algorithm cannot do without;
the instruction floor adds the fewest loads and stores the 16 double
registers allow, and the doubles-moved floor is the fewest doubles any
blocking of the same operations must load or store.

Then the memory profiler (tools/qemu.py profile) measures the shipped
image's solve, lubench.elf beside the ELF (--image chooses another): every
load and store from myLUsolver's first instruction to its return, the
register saves included, beside the count derived from the loops. The board
model (tools/board_model.py) turns the measured instructions, requests and
beats into a board's time for each shape of the trailing update, at three
costs of an uncached request.

The figures (instructions per phase for both solvers, the floors, the
ratios, doubles moved, whether all runs were bit for bit identical, the
measured traffic and the model's times) also go to a JSON file, by default
bench.json beside the ELF (a missing folder is created)."""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_model  # noqa: E402
import qemu  # noqa: E402

PASS = b"bench: PASS\n"
FAIL = b"bench: FAIL"
SOLVERS = ("reference", "myLUsolver")
PHASES = (("factorisation", "factorisation"), ("forward_substitution", "forward substitution"),
          ("back_substitution", "back substitution"), ("total", "total, one call"))
N = r"(\d+)"
R = r"(\d+\.\d+)"


def finished(data):
    return PASS in data or (FAIL in data and data.endswith(b"\n"))


def parse(text):
    """The figures of the bench's output as a JSON-ready dict, and the names
    of the lines that could not be read."""
    missing = []

    def find(name, pattern):
        m = re.search(pattern, text, re.M)
        if not m:
            missing.append(name)
            return (None,) * re.compile(pattern).groups
        return tuple(float(g) if "." in g else int(g) for g in m.groups())

    instructions = {s: {} for s in SOLVERS}
    per_phase = {}
    for key, label in PHASES:
        ref, ship, ratio = find(label, r"^%s +%s +%s +%s$" % (re.escape(label), N, N, R))
        instructions["reference"][key] = ref
        instructions["myLUsolver"][key] = ship
        per_phase[key] = ratio
    ops, div, mul, mls = find("floor", r"^floor: %s floating-point operations \(%s divisions, %s "
                              r"multiplications,\s+%s multiply-subtracts" % (N, N, N, N))
    ship_floor, = find("myLUsolver / floor", r"^myLUsolver / floor: +%s$" % R)
    ref_floor, = find("reference / floor", r"^reference / floor: +%s$" % R)
    ship_mls, ref_mls = find("instructions per multiply-subtract",
                             r"^instructions per multiply-subtract: +%s myLUsolver, %s reference$" % (R, R))
    ship_per, ship_moved, ref_per, ref_moved = find(
        "doubles moved", r"^doubles moved per multiply-subtract: +%s myLUsolver \(%s\), %s reference \(%s\)"
        % (R, N, R, N))
    ins_floor, = find("instruction floor", r"^instruction floor: %s \(" % N)
    ship_ins_floor, = find("myLUsolver / instruction floor", r"^myLUsolver / instruction floor: +%s$" % R)
    moved_floor, moved_floor_per = find("doubles-moved floor",
                                        r"^doubles-moved floor: %s, %s per multiply-subtract$" % (N, R))
    ship_moved_floor, = find("myLUsolver / doubles-moved floor",
                             r"^myLUsolver / doubles-moved floor: +%s$" % R)
    identical = re.search(r"^A, c and x: identical bit for bit in all four runs$", text, re.M)
    passed = re.search(r"^bench: PASS$", text, re.M) and not re.search(r"^(bench: )?FAIL", text, re.M)
    return {
        "verdict": "pass" if passed and not missing else "fail",
        "bit_exact": bool(identical and passed),
        "clock": "instructions",
        "instructions": instructions,
        "ref_over_ship": per_phase,
        "floor": {"operations": ops, "divisions": div, "multiplications": mul, "multiply_subtracts": mls},
        "over_floor": {"myLUsolver": ship_floor, "reference": ref_floor},
        "instructions_per_multiply_subtract": {"myLUsolver": ship_mls, "reference": ref_mls},
        "doubles_moved": {"myLUsolver": ship_moved, "reference": ref_moved},
        "doubles_moved_per_multiply_subtract": {"myLUsolver": ship_per, "reference": ref_per},
        "instruction_floor": {"instructions": ins_floor, "myLUsolver_over_floor": ship_ins_floor},
        "doubles_moved_floor": {"doubles": moved_floor, "per_multiply_subtract": moved_floor_per,
                                "myLUsolver_over_floor": ship_moved_floor},
    }, missing


def measure_shapes(image):
    """Profile each other shape of the shapes image beside the shipped image
    (lubench_shapes.elf) and check its verdict: bit for bit the shipped
    results. {shape name: {instructions, requests, beats, bit_exact}}."""
    elf = os.path.join(os.path.dirname(image) or ".", "lubench_shapes.elf")
    if not os.path.exists(elf):
        print("\nshapes: not measured, no shapes image at %s" % elf)
        return {}
    variants = {}
    for shape in board_model.MEASURED_VARIANTS:
        name = board_model.name(shape)
        p = qemu.profile(elf, "myLUsolver_" + name, until=lambda d: b"shapes: PASS" in d or b"shapes: FAIL" in d)
        same = "%s: A, c and x identical bit for bit to myLUsolver's" % name in p["serial"]
        variants[name] = {"instructions": p["instructions"], "requests": p["bus"]["requests"],
                          "beats": p["bus"]["beats"], "bit_exact": same}
        print("%s: %d instructions, %d requests, %d beats, measured in %s; A, c and x %s"
              % (name, p["instructions"], p["bus"]["requests"], p["bus"]["beats"], os.path.basename(elf),
                 "identical bit for bit to myLUsolver's" if same else "DIFFER from myLUsolver's"))
        if not same:
            raise qemu.ProfileError("the %s kernel's results differ from myLUsolver's" % name)
    return variants


def measure(figures, image):
    """Profile the shipped solve, print its traffic beside the derived count
    and the board model's times, and add both to figures."""
    p = qemu.profile(image, "myLUsolver")
    mls = figures["floor"]["multiply_subtracts"]
    derived = figures["doubles_moved"]["myLUsolver"]
    doubles = p["doubles"]
    measured = {"image": p["image"], "window": p["window"], "dcache": p["dcache_mode"],
                "instructions": p["instructions"], "doubles_moved": doubles["moved"],
                "doubles_loaded": doubles["loaded"], "doubles_stored": doubles["stored"],
                "derived_doubles_moved": derived, "register_saves": doubles["moved"] - derived,
                "requests": p["bus"]["requests"], "beats": p["bus"]["beats"],
                "core_words": p["totals"]["loads"]["accesses"] + p["totals"]["stores"]["accesses"]
                - doubles["moved"], "loads": p["loads"], "stores": p["stores"]}
    measured["doubles_per_multiply_subtract"] = round(doubles["moved"] / mls, 3)
    measured["requests_per_multiply_subtract"] = round(measured["requests"] / mls, 3)
    print("\nmemory traffic of myLUsolver, measured in %s (%s, every access):" % (p["image"], p["window"]))
    print("doubles moved: %d measured (%d loaded, %d stored), %d derived from the loops + %d register saves"
          % (doubles["moved"], doubles["loaded"], doubles["stored"], derived, measured["register_saves"]))
    print("memory instructions: %d requests, %d beats (%d core words); per multiply-subtract %.2f doubles, "
          "%.3f requests" % (measured["requests"], measured["beats"], measured["core_words"],
                             measured["doubles_per_multiply_subtract"], measured["requests_per_multiply_subtract"]))
    print("instructions in the window: %d" % measured["instructions"])
    work = {"divisions": figures["floor"]["divisions"], "multiplications": figures["floor"]["multiplications"],
            "multiply_subtracts": mls}
    figures["measured_traffic"] = measured
    variants = measure_shapes(image)
    m = board_model.model(dict(measured, multiply_subtracts=mls), work, variants)
    print("\n" + board_model.format_model(m))
    figures["shape_kernels"] = variants
    figures["board_model"] = m


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("elf", nargs="?", default="build/lubench_bench.elf", help="the image (default: %(default)s)")
    ap.add_argument("--timeout", type=float, default=300, help="seconds to wait for the verdict")
    ap.add_argument("--json", metavar="PATH", help="where to write the figures (default: bench.json beside the ELF)")
    ap.add_argument("--image", metavar="ELF", help="the shipped image to profile (default: lubench.elf beside the ELF)")
    args = ap.parse_args()
    json_path = args.json or os.path.join(os.path.dirname(args.elf) or ".", "bench.json")
    image = args.image or os.path.join(os.path.dirname(args.elf) or ".", "lubench.elf")

    try:
        data = qemu.show_run("bench", args.elf, finished, args.timeout, icount=True)
    except KeyboardInterrupt:
        print("\nbench: interrupted", file=sys.stderr)
        return 130
    figures, missing = parse((data or b"").decode("ascii", errors="replace"))
    if data is not None and missing:
        print("bench: FAIL: the table has no readable line for %s" % ", ".join(missing), file=sys.stderr)
    if figures["verdict"] == "pass":
        if not os.path.exists(image):
            print("\nmemory traffic: not measured, no shipped image at %s" % image)
        else:
            try:
                measure(figures, image)
            except qemu.ProfileError as e:
                print("bench: FAIL: memory traffic: %s" % e, file=sys.stderr)
                figures["verdict"] = "fail"
            except KeyboardInterrupt:
                print("\nbench: interrupted", file=sys.stderr)
                return 130
    if not qemu.write_json("bench", json_path, figures):
        return 1
    return 0 if figures["verdict"] == "pass" else 1


if __name__ == "__main__":
    sys.exit(main())
