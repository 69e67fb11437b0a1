#!/usr/bin/env python3
"""Build a firmware project of a user's kind as an outside project, from a
fresh build directory, the way its README says: configured with the
toolchain file, lubench added with add_subdirectory. Then check what the
user gets: no CMake warning on the first configure or on a second one, no
compiler or linker warning in the build, each
image with its raw image, map and listing in the build directory, nothing
of the benchmark, and a second build with nothing to do.

  outside_build.py CMAKE SOURCE_DIR BUILD_DIR IMAGE..."""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402

TOOLCHAIN = os.path.join(HERE, "..", "..", "cmake", "arm-none-eabi.cmake")
# What only the benchmark's own build makes.
BENCHMARK_FILES = {"kernel.img", "bringup.o", "lubench.elf", "lubench_checks.elf", "lubench_bench.elf"}
BENCHMARK_SOURCES = ("benchmark/", "tests/image/")


def run(args):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    cmake, source, build, images = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    check = Checks()
    shutil.rmtree(build, ignore_errors=True)
    configure = [cmake, "-S", source, "-B", build, "-G", "Ninja",
                 "-DCMAKE_TOOLCHAIN_FILE=" + os.path.abspath(TOOLCHAIN)]

    # Configured again at once (as a user re-running the README's command
    # does), then built, then configured once more.
    for when in ("first", "second", "third"):
        rc, out = run(configure)
        check(rc == 0, "the %s configure succeeds" % when, out[-2000:])
        check("Warning" not in out, "no CMake warning on the %s configure" % when, out[-2000:])
        if rc:
            check.exit()
        if when == "second":
            rc, out = run([cmake, "--build", build])
            check(rc == 0, "the build succeeds", out[-3000:])
            if rc:
                check.exit()
            warned = [line for line in out.splitlines() if "warning" in line.lower()]
            check(not warned, "the build prints no warning", warned[:5])

    rc, out = run([cmake, "--build", build])
    check(rc == 0 and "no work to do" in out, "a second build has nothing to do", out[-1000:])

    for name in images:
        base = os.path.join(build, name)
        present = [os.path.exists(base + ext) for ext in (".elf", ".img", ".map", ".lst")]
        check(all(present), "%s.elf, .img, .map and .lst are in the build directory" % name, present)
        if not all(present):
            continue
        entry = int(elf.header(base + ".elf").get("Entry point address", "0"), 16)
        check(entry == 0x8000 and elf.symbols(base + ".elf")["_start"][0] == 0x8000,
              "%s.elf starts at _start, 0x8000" % name, hex(entry))
        seg = elf.loads(base + ".elf")
        with open(base + ".elf", "rb") as f:
            f.seek(seg[0]["offset"])
            loaded = f.read(seg[0]["filesz"])
        with open(base + ".img", "rb") as f:
            raw = f.read()
        check(len(seg) == 1 and raw == loaded, "%s.img is the loadable segment's bytes" % name, len(raw))

    made = []
    for root, _, files in os.walk(build):
        for f in files:
            path = os.path.relpath(os.path.join(root, f), build)
            if f in BENCHMARK_FILES or any(s in path for s in BENCHMARK_SOURCES):
                made.append(path)
    check(not made, "nothing of the benchmark is built", made[:5])
    check.exit()


if __name__ == "__main__":
    main()
