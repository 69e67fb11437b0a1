"""Boot an image under QEMU (machine raspi0) with its UART0 on a pipe both
ways, so a test can type into it: bytes written to QEMU's standard input
arrive in the receive FIFO, and what the image sends is collected from QEMU's
standard output. Optionally with QEMU's gdb stub."""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import qemu  # noqa: E402

READ_TO_END_S = 10  # for the reader to take what QEMU sent before it ended


class Console:
    def __init__(self, elf, gdb=False, extra_args=()):
        self.elf = elf
        self.gdb_port = qemu.free_port() if gdb else None
        cmd = [qemu.QEMU, "-M", "raspi0", "-kernel", elf, "-display", "none",
               "-monitor", "none", "-serial", "stdio", "-no-reboot"]
        if gdb:
            cmd += ["-gdb", "tcp:127.0.0.1:%d" % self.gdb_port]
        cmd += list(extra_args)
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self._received = bytearray()
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                return
            with self._lock:
                self._received += chunk

    def output(self):
        with self._lock:
            return bytes(self._received)

    def type(self, text):
        self.proc.stdin.write(text)
        self.proc.stdin.flush()

    def _ended(self):
        """Whether QEMU has ended; once it has, the reader has also taken
        the last of its output (the pipe's end follows QEMU's)."""
        if self.proc.poll() is None:
            return False
        self._reader.join(timeout=READ_TO_END_S)
        return True

    def wait_for(self, done, timeout):
        """Poll the output until done(bytes) holds; False on time-out or
        if QEMU ends first. Output that ends with QEMU is judged whole."""
        deadline = time.monotonic() + timeout
        while True:
            ended = self._ended()
            if done(self.output()):
                return True
            if ended or time.monotonic() > deadline:
                return False
            time.sleep(0.02)

    def wait_end(self, timeout):
        """Wait for QEMU to end and for the last of its output; its exit
        status, or None if it still runs after timeout."""
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self._ended()
        return self.proc.returncode

    def quiet_for(self, seconds):
        """The output after seconds more, for checking that nothing follows."""
        time.sleep(seconds)
        return self.output()

    def gdb(self, *commands):
        """Attach gdb (which halts the core), run commands, return the output."""
        return qemu.run_gdb(self.elf, self.gdb_port, commands)

    def stop(self):
        qemu.end(self.proc)
        self._reader.join(timeout=READ_TO_END_S)
        self.proc.stdin.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

