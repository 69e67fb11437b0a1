#!/usr/bin/env python3
"""The CMake side of firmware projects of one's own, as a user meets it.

  cmake_use_test.py trapped CMAKE SOURCE BUILD   a first configure without the toolchain
                                                 file fails saying what to do, and the
                                                 same directory then configures and builds
  cmake_use_test.py outputs CMAKE BUILD IMAGE    IMAGE's .img, .map and .lst are declared:
                                                 deleted, they are made again; a clean
                                                 removes them
  cmake_use_test.py link-deps BUILD TARGET SCRIPT  the link of TARGET depends on the linker
                                                 script, so an edit of it relinks
  cmake_use_test.py flags ELF UNIT:FLAG,!FLAG... the flags each unit was compiled with,
                                                 from its debug information (! : absent)
  cmake_use_test.py stack-size CMAKE BUILD_ROOT   a STACK_SIZE that is no whole number of
                                                 MiB stops the configure, saying so
  cmake_use_test.py reconfigure CMAKE BUILD        the firmware's own configure (what make
                                                 runs each time) run twice in a fresh
                                                 directory warns about nothing
  cmake_use_test.py example-docs CMAKE BUILD_ROOT EXAMPLE...
                                                 each example's build comment is the
                                                 guide's, and its configure works as
                                                 written from the repository's root"""

import glob
import os
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import elf  # noqa: E402
from check import Checks  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
TOOLCHAIN = os.path.join(ROOT, "cmake", "arm-none-eabi.cmake")
OUTPUTS = (".elf", ".img", ".map", ".lst")


def run(args, cwd=None):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd=cwd)
    return done.returncode, done.stdout + done.stderr


def trapped(cmake, source, build, check):
    shutil.rmtree(build, ignore_errors=True)
    plain = [cmake, "-S", source, "-B", build, "-G", "Ninja"]
    rc, out = run(plain)
    check(rc != 0, "a configure without the toolchain file fails", out[-1500:])
    flat = " ".join(out.split())
    check("-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN in flat and "-B " + build in flat,
          "the error gives the command to run, with the toolchain file and this build directory", out[-1500:])
    for when in ("then", "once more"):
        rc, out = run(plain + ["-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN])
        check(rc == 0, "configured with the toolchain file %s, the same directory succeeds" % when, out[-1500:])
        check("Warning" not in out, "with no CMake warning (%s)" % when, out[-1500:])
        if rc:
            return
    rc, out = run([cmake, "--build", build])
    check(rc == 0, "and it builds with the cross compiler", out[-2000:])


def reconfigure(cmake, build, check):
    shutil.rmtree(build, ignore_errors=True)
    # As make runs it: from the root, the toolchain file's path relative.
    configure = [cmake, "-S", ".", "-B", build, "-G", "Ninja", "-DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake"]
    for when in ("first", "second"):
        rc, out = run(configure, cwd=ROOT)
        check(rc == 0 and "Warning" not in out, "the %s configure succeeds with no CMake warning" % when,
              out[-1500:])
    shutil.rmtree(build, ignore_errors=True)


def outputs(cmake, build, image, check):
    base = os.path.join(build, image)
    for ext in (".img", ".map", ".lst"):
        os.remove(base + ext)
        rc, out = run([cmake, "--build", build])
        check(rc == 0 and os.path.exists(base + ext), "a deleted %s%s is made again" % (image, ext), out[-1000:])
    rc, out = run([cmake, "--build", build, "--target", "clean"])
    left = [image + ext for ext in OUTPUTS if os.path.exists(base + ext)]
    check(rc == 0 and not left, "a clean removes the image and its raw image, map and listing", left or out[-500:])
    rc, out = run([cmake, "--build", build])
    check(rc == 0 and all(os.path.exists(base + ext) for ext in OUTPUTS), "a build makes them all again",
          out[-1000:])


def link_deps(build, target, script, check):
    rc, out = run(["ninja", "-C", build, "-t", "query", target])
    inputs = out.split("outputs:")[0]
    check(rc == 0 and os.path.abspath(script) in inputs,
          "%s is an input of %s's link: an edit of it relinks" % (os.path.basename(script), target), out[-1500:])


def producers(path):
    """Compilation unit's file name -> the compiler's flags, from DW_AT_producer."""
    units, producer = {}, None
    for line in elf.tool("readelf", "--debug-dump=info", path).splitlines():
        if "DW_AT_producer" in line:
            producer = line.split("):", 1)[-1].split()
        elif "DW_AT_name" in line and producer is not None:
            units[line.split("):", 1)[-1].strip()] = producer
            producer = None
    return units


def flags(path, expectations, check):
    units = producers(path)
    for expectation in expectations:
        unit, wanted = expectation.split(":", 1)
        found = [flags for name, flags in units.items() if name.endswith("/" + unit) or name == unit]
        if not check(len(found) == 1, "%s has debug information (it was compiled with -g)" % unit,
                     sorted(units)[:8]):
            continue
        for flag in wanted.split(","):
            absent = flag.startswith("!")
            name = flag.lstrip("!")
            check((name in found[0]) != absent, "%s is compiled %s %s" % (unit, "without" if absent else "with",
                                                                         name), " ".join(found[0]))


PROJECT = """cmake_minimum_required(VERSION 3.20)
project(sized LANGUAGES C CXX ASM)
add_subdirectory({root} lubench)
lubench_add_firmware(sized STACK_SIZE {size} main.c)
"""
STACK_SIZES = (
    ("1000", "is not a whole number of MiB"),
    ("0x180000", "is not a whole number of MiB"),
    ("0", "is not a whole number of MiB"),
    ("2MiB", "is not a number of bytes"),
    ("-1048576", "is not a number of bytes"),
)


def stack_size(cmake, build_root, check):
    for size, says in STACK_SIZES:
        source = os.path.join(build_root, "source")
        shutil.rmtree(build_root, ignore_errors=True)
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(root=ROOT, size=size))
        with open(os.path.join(source, "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        rc, out = run([cmake, "-S", source, "-B", os.path.join(build_root, "build"), "-G", "Ninja",
                       "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN])
        flat = " ".join(out.split())
        check(rc != 0 and ("STACK_SIZE %s %s" % (size, says) in flat or "'%s' %s" % (size, says) in flat),
              "STACK_SIZE %s stops the configure: %s" % (size, says), out[-800:])
    shutil.rmtree(build_root, ignore_errors=True)


def example_docs(cmake, build_root, examples, check):
    # The guide: the README and the pages of docs/.
    readme = ""
    for page in ["README.md"] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))):
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            readme += f.read()
    for name in examples:
        with open(os.path.join(ROOT, "examples", name, "CMakeLists.txt")) as f:
            commands = [line[1:].strip() for line in f if line.startswith("#   ")]
        check(commands and all(c in readme for c in commands),
              "%s: the build comment's commands are the guide's" % name, commands)
        configure = [c for c in commands if c.startswith("cmake -S ")]
        built = [c for c in commands if c.startswith("cmake --build ") and "--target" not in c]
        runs = [c for c in commands if c.startswith("qemu") or "--target" in c]
        if not check(len(configure) == 1 and len(built) == 1, "%s: one configure, one build" % name, commands):
            continue
        args = shlex.split(configure[0].replace("$PWD", ROOT))
        folder = args[args.index("-B") + 1]
        check(built[0] == "cmake --build " + folder
              and all(folder + "/" in c or "--build %s " % folder in c for c in runs),
              "%s: the build and the run use the configured folder %s" % (name, folder), commands)
        # As written, from the root; only the folder is a private one.
        private = os.path.join(build_root, name)
        shutil.rmtree(private, ignore_errors=True)
        args[args.index("-B") + 1] = private
        args[0] = cmake
        rc, out = run(args, cwd=ROOT)
        check(rc == 0 and "Warning" not in out, "%s: the configure works from the repository's root" % name,
              out[-1500:])
        shutil.rmtree(private, ignore_errors=True)


def main():
    check = Checks()
    what, args = sys.argv[1], sys.argv[2:]
    if what == "trapped":
        trapped(*args, check)
    elif what == "reconfigure":
        reconfigure(*args, check)
    elif what == "outputs":
        outputs(*args, check)
    elif what == "link-deps":
        link_deps(*args, check)
    elif what == "flags":
        flags(args[0], args[1:], check)
    elif what == "stack-size":
        stack_size(args[0], args[1], check)
    elif what == "example-docs":
        example_docs(args[0], args[1], args[2:], check)
    else:
        sys.exit(__doc__)
    check.exit()


if __name__ == "__main__":
    main()
