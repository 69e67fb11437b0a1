#!/usr/bin/env python3
"""The serial loader (build/lubench_loader.elf) and its host tool
(tools/load.py), as a user meets them.

  loader_test.py tool LOAD_PY HELLO_ELF
        the tool's refusals, each before a byte is sent; its header's bytes
  loader_test.py session LOADER_ELF USER_IMAGES_DIR
        one emulated board: line noise, a wrong payload CRC, a truncated
        upload and a range over the loader, each refused with its line; the
        rate agreed from the UART clock; then an image that resets the board,
        entered as the firmware enters it (registers read through gdb), and
        after the reset a second image with its output and exit status
  loader_test.py intact LOAD_PY LOADER_ELF HELLO_ELF DIGEST_ELF
        load.py --emulator: a small image's output and status, then a 200 KB
        image that checks its own constants"""

import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from check import Checks  # noqa: E402
import load  # noqa: E402
import qemu  # noqa: E402

# The header of loader/frame.h's host test: 204316 bytes at 0x8000, entry
# 0x8010, payload CRC 0xCBF43926, 115200 baud.
GOLDEN = bytes.fromhex("4c55424c008000001c1e0300108000002639f4cb00c201004ad9fc6a")


def run_tool(load_py, args, env=None):
    done = subprocess.run([sys.executable, load_py] + args, capture_output=True, text=True, timeout=60,
                          env=env)
    return done.returncode, done.stdout + done.stderr


def minimal_elf(machine, load_address, payload, entry, elf_class=1):
    """A small ELF file with one loadable segment."""
    ehdr = struct.pack("<4sBBBB8xHHIIIIIHHHHHH", b"\x7fELF", elf_class, 1, 1, 0, 2, machine, 1, entry,
                       52, 0, 0, 52, 32, 1, 0, 0, 0)
    phdr = struct.pack("<8I", 1, 84, load_address, load_address, len(payload), len(payload), 7, 4)
    return ehdr + phdr + payload


def tool(load_py, hello_elf):
    check = Checks()
    check(load.frame_header(0x8000, 204316, 0x8010, 0xCBF43926, 115200) == GOLDEN,
          "the tool's header has the loader's bytes")
    address, payload, entry = load.read_image(hello_elf)
    check((address, entry) == (0x8000, 0x8000) and len(payload) > 1000,
          "an ELF image loads at its segment's address", (hex(address), hex(entry), len(payload)))

    arm_word = struct.pack("<I", 0xE3A00000)  # mov r0, #0
    with tempfile.TemporaryDirectory(prefix="lubench-") as work:
        def file(name, content=b"", size=None):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(content)
                if size is not None:
                    f.truncate(size)  # sparse: no disk for the tail
            return path

        cases = [
            ("a text file", file("notes.txt", b"some notes\n"), "neither an ELF file nor a raw ARM image"),
            ("an empty file", file("empty.img"), "empty"),
            ("a 64-bit ELF file", file("x86.elf", minimal_elf(62, 0, b"", 0, elf_class=2)),
             "not a 32-bit little-endian ELF file"),
            ("an ELF file for another machine", file("other.elf", minimal_elf(62, 0x8000, arm_word, 0x8000)),
             "for machine 62, not ARM"),
            ("a raw image larger than the RAM below the loader",
             file("huge.img", arm_word, size=0x07F00000), "more than the"),
            ("an ELF image over the loader", file("high.elf", minimal_elf(40, 0x07F00000, arm_word, 0x07F00000)),
             "overlaps the loader"),
            ("a missing file", os.path.join(work, "missing.img"), "No such file"),
        ]
        master, slave = pty.openpty()
        try:
            port = os.ttyname(slave)
            for what, path, why in cases:
                status, said = run_tool(load_py, ["--port", port, path])
                sent = b""
                while select.select([master], [], [], 0)[0]:
                    sent += os.read(master, 4096)
                check(status != 0 and why in said and not sent,
                      "refused, with nothing sent: " + what, (status, said.strip(), sent))
            env = dict(os.environ)
            env.pop("LUBENCH_PORT", None)
            status, said = run_tool(load_py, [hello_elf], env)
            check(status != 0 and "LUBENCH_PORT" in said, "no port given or in LUBENCH_PORT: refused",
                  (status, said.strip()))
        finally:
            os.close(master)
            os.close(slave)
    check.exit()


def expect(check, line, what, text, timeout=load.ANSWER_S):
    """The loader's next answer, checked to start with text."""
    try:
        got = load.answer(line, timeout)
    except load.LoadError as e:
        got = str(e)
    return check(got.startswith(text), what, got)


# The hand-over as the core sees it at the image's first instruction.
SCTLR_M, SCTLR_C, SCTLR_Z, SCTLR_I = 1 << 0, 1 << 2, 1 << 11, 1 << 12
HANDOVER_GDB = ["break *0x8000", "continue", "p/x $pc", "p/x $r0", "p/x $r1", "p/x $r2", "p/x $cpsr",
                "p/x $SCTLR_S", "delete", "detach"]


def session(loader_elf, images):
    check = Checks()
    port = qemu.free_port()
    # Halted until gdb is attached; gdb then stops the core when a loaded
    # image's first instruction runs (the loader's own, at boot, is stepped
    # over), reads its registers and lets it go on.
    line = load.EmulatorLine(loader_elf, ["-gdb", "tcp:127.0.0.1:%d" % port, "-S"])
    handover = []
    gdb = threading.Thread(target=lambda: handover.append(qemu.run_gdb(loader_elf, port, HANDOVER_GDB)),
                           daemon=True)
    gdb.start()
    try:
        if not check(load.wait_ready(line), "the loader's ready line"):
            check.exit()

        line.write(b"+++ATZ\r\n")  # noise: a modem's greeting
        expect(check, line, "line noise refused", "the loader refused: bad magic 0x412b2b2b", 5)
        check(load.wait_ready(line, 10), "ready again after the noise")

        payload = bytes(range(256)) * 4
        # raspi0's UART clock is 3 MHz: 187,500 baud (divisor 1) it gives,
        # 921,600 it cannot.
        line.write(load.frame_header(0x8000, len(payload), 0x8000, 0x1234, 187500) + payload)
        expect(check, line, "a header taken", "receiving 1024 bytes at 0x00008000")
        expect(check, line, "a rate the UART clock gives is agreed", "baud 187500")
        expect(check, line, "a wrong payload CRC refused", "the loader refused: payload CRC 0x%08x, expected "
               "0x00001234" % (load.zlib.crc32(payload)), 10)
        check(load.wait_ready(line, 10), "ready again after the wrong CRC")

        line.write(load.header_bytes(0x8000, payload, 0x8000, 921600) + payload[:100])
        expect(check, line, "a truncated upload's header taken", "receiving 1024")
        expect(check, line, "a rate the UART clock cannot give: 115200 instead", "baud 115200")
        expect(check, line, "the truncated upload refused after a second of silence",
               "the loader refused: time-out after 100 of 1024 bytes", 10)
        check(load.wait_ready(line, 10), "ready again after the time-out")

        line.write(load.header_bytes(0x07EFF000, payload * 8, 0x07EFF000))
        expect(check, line, "a range over the loader refused",
               "the loader refused: 0x07eff000-0x07f01000 overlaps the loader at 0x07f00000-0x08000000")
        check(load.wait_ready(line, 10), "ready again after the range")

        address, image, entry = load.read_image(os.path.join(images, "loaded_reset.elf"))
        try:
            answers, _ = load.upload(line, address, image, entry, progress=False)
        except load.LoadError as e:
            answers = [str(e)]
        check(answers[-1].startswith("starting 0x00008000"), "an image that resets the board started", answers)
        got = line.read_line(10)
        check(got == b"resetting the board\n", "its output", got)
        check(load.wait_ready(line, 30), "after the reset the loader is ready again")
        gdb.join(30)
        values = qemu.gdb_values(handover[0]) if handover else []
        if check(len(values) == 6, "gdb stopped the image at its first instruction", handover):
            pc, r0, r1, r2, cpsr, sctlr = values
            check(pc == 0x8000 and (r0, r1, r2) == (0, 0, 0),
                  "entered at 0x8000 with r0-r2 as QEMU booted the loader (0)", [hex(v) for v in values])
            check(cpsr & 0xFF == 0xD3, "Supervisor mode, IRQ and FIQ masked", hex(cpsr))
            check(sctlr & (SCTLR_M | SCTLR_C | SCTLR_Z | SCTLR_I) == 0,
                  "MMU, data and instruction caches and branch prediction off", hex(sctlr))

        address, image, entry = load.read_image(os.path.join(images, "loaded_hello.elf"))
        try:
            answers, _ = load.upload(line, address, image, entry, progress=False)
        except load.LoadError as e:
            answers = [str(e)]
        check(answers[-1].startswith("starting"), "a second image started", answers)
        got = line.read_line(10)
        check(got == b"hello from a loaded image\n", "its output", got)
        status = line.status(10)
        check(status == 3, "its exit status ends the emulator's run", status)
    finally:
        line.close()
    check.exit()


def intact(load_py, loader_elf, hello_elf, digest_elf):
    check = Checks()
    done = subprocess.run([sys.executable, load_py, "--emulator", "--loader", loader_elf, hello_elf],
                          capture_output=True, text=True, timeout=300)
    check(done.returncode == 3 and done.stdout.startswith("hello from a loaded image\n"),
          "load.py shows the image's output and ends with its status, 3", (done.returncode, done.stdout))
    check("status 3: main returned 3" in done.stderr, "and says so", done.stderr[-200:])
    started = time.monotonic()
    done = subprocess.run([sys.executable, load_py, "--emulator", "--loader", loader_elf, digest_elf],
                          capture_output=True, text=True, timeout=300)
    seconds = time.monotonic() - started
    print(done.stderr.replace("\r", "\n").splitlines()[-3:])
    check(done.returncode == 0, "the image's status is the tool's: 0", done.returncode)
    check("over 163840 bytes: intact" in done.stdout, "its 160 KiB of constants arrived intact", done.stdout)
    check("bytes/s" in done.stderr and "CRC" in done.stderr, "progress with bytes per second",
          done.stderr[-300:])
    print("upload and run took %.1f s" % seconds)
    check.exit()


def main():
    what = sys.argv[1]
    if what == "tool":
        tool(sys.argv[2], sys.argv[3])
    elif what == "session":
        session(sys.argv[2], sys.argv[3])
    elif what == "intact":
        intact(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    sys.exit(2)


if __name__ == "__main__":
    main()
