"""Boot a lubench image under QEMU (machine raspi0) and read its serial line
and, through QEMU's gdb stub, its machine state."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

QEMU = "qemu-system-arm"
GDB = "gdb-multiarch"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _terminated(signum, frame):
    # Unwind like an exit, so that every Board and temporary folder is cleaned up.
    raise SystemExit(128 + signum)


def end(proc):
    """End a QEMU process: SIGTERM, then SIGKILL if it is still there after 10 s."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def run_gdb(elf, port, commands):
    """Attach gdb to QEMU's stub on port (which halts the core), run the
    commands in order and return everything gdb printed."""
    args = [GDB, "-nx", "-batch", elf, "-ex", "set pagination off",
            "-ex", "target remote 127.0.0.1:%d" % port]
    for c in commands:
        args += ["-ex", c]
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return done.stdout + done.stderr


def gdb_values(text):
    """The values of gdb's '$n = 0x...' lines, in order."""
    return [int(v, 16) for v in re.findall(r"^\$\d+ = (0x[0-9a-f]+)", text, re.M)]


def gdb_words(text):
    """The words of gdb's 'x/Nwx' lines, in order."""
    words = []
    for m in re.finditer(r"^0x[0-9a-f]+(?: <[^>]*>)?:((?:\s+0x[0-9a-f]+)+)\s*$", text, re.M):
        words += [int(w, 16) for w in m.group(1).split()]
    return words


class Board:
    """One run of an image: the serial line goes to a file that is polled.
    Its temporary folder (serial line, QEMU's log) is removed by close() or
    when the with-block ends, also on an exception, Ctrl-C or SIGTERM."""

    def __init__(self, elf, icount=False, gdb=False, log_errors=False, halted=False, extra_args=()):
        self.elf = elf
        self.proc = None
        self._sigterm = None
        if threading.current_thread() is threading.main_thread():
            self._sigterm = signal.signal(signal.SIGTERM, _terminated)
        self.dir = tempfile.mkdtemp(prefix="lubench-")
        try:
            self._start(icount, gdb, log_errors, halted, extra_args)
        except BaseException:
            self.close()
            raise

    def _start(self, icount, gdb, log_errors, halted, extra_args):
        self.serial = os.path.join(self.dir, "uart.log")
        self.errors = os.path.join(self.dir, "qemu.log")
        self.gdb_port = free_port() if gdb else None
        cmd = [QEMU, "-M", "raspi0", "-kernel", self.elf, "-display", "none",
               "-monitor", "none", "-serial", "file:" + self.serial, "-no-reboot"]
        if icount:
            # The virtual clock counts instructions: 1 us = 1000 instructions.
            cmd += ["-icount", "shift=0,sleep=off"]
        if log_errors:
            cmd += ["-d", "unimp,guest_errors", "-D", self.errors]
        if gdb:
            cmd += ["-gdb", "tcp:127.0.0.1:%d" % self.gdb_port]
        if halted:
            cmd += ["-S"]  # the core waits at _start for the debugger's continue
        cmd += list(extra_args)
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def output(self):
        try:
            with open(self.serial, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for(self, done, timeout, on_bytes=None):
        """Poll the serial line until done(bytes) holds; False on time-out
        or if QEMU ends first. on_bytes receives each new chunk."""
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            data = self.output()
            if on_bytes and len(data) > seen:
                on_bytes(data[seen:])
            seen = len(data)
            if done(data):
                return True
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.02)

    def gdb(self, *commands):
        """Run gdb commands against the halted machine and return the output."""
        return run_gdb(self.elf, self.gdb_port, commands)

    def error_log(self):
        try:
            with open(self.errors) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        """End QEMU (the files stay until close) and return what it printed."""
        if self.proc is None:
            return ""
        end(self.proc)
        return self.proc.stdout.read().decode(errors="replace") if self.proc.stdout else ""

    def close(self):
        """End QEMU and remove the temporary folder."""
        try:
            self.stop()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
            if self._sigterm is not None:
                signal.signal(signal.SIGTERM, self._sigterm)
                self._sigterm = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def show_run(who, elf, done, timeout, icount=False):
    """Boot elf, copy its serial line to standard output as it arrives, and
    return everything received once done(bytes) holds; None (after saying
    why on standard error) if the image is missing or time runs out."""
    if not os.path.exists(elf):
        print("%s: %s does not exist; run make first" % (who, elf), file=sys.stderr)
        return None

    def show(chunk):
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()

    with Board(elf, icount=icount) as board:
        finished = board.wait_for(done, timeout, on_bytes=show)
        data = board.output()
        qemu_says = board.stop().strip()
    if not finished:
        print("%s: no complete output within %g s (%d bytes received)%s"
              % (who, timeout, len(data), "; QEMU said: " + qemu_says if qemu_says else ""),
              file=sys.stderr)
        return None
    return data
