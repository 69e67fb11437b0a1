"""Boot a lubench image under QEMU (machine raspi0) and read its serial line
and, through QEMU's gdb stub, its machine state.

As a command, for firmware images built with lubench_add_firmware (their
NAME-run target and lubench_add_firmware_test):

  qemu.py run ELF [--icount] [--screenshot PNG]   the terminal on UART0; a reset
                                                  boots the image again, as a board does
  qemu.py test ELF [--timeout S] [--input FILE] [--icount] [--screenshot PNG]
          [--expect REGEX | --expect-fault REGEX | --expect-panic REGEX | --expect-reset]
                                                  a test: passes if main returns 0;
                                                  FILE's bytes are typed, then Ctrl-D

--screenshot saves the screen (the framebuffer, drivers/framebuffer.h) as a
PNG file when the image ends: main returns, exit, a panic or a fault. The
debugger stops the core at the end of the run (lubench_end_emulator_run),
QEMU's screendump takes the picture, and the run goes on to its end. A run
that never ends, or is quit, leaves no file.

--icount runs the virtual clock on the instruction count (-icount
shift=0,sleep=off): one instruction is 1 ns, so a run's timing, as the
system timer shows it, repeats exactly, and WFI jumps the clock to the
next timer event instead of waiting for it.

Both run QEMU with semihosting on, so the image's end ends QEMU with the
run's status (runtime/exit.h): main's return value or exit's argument, 134
after a PANIC line, 139 after a FAULT line. The exit status is that status.
A PANIC or FAULT line received makes the verdict a panic or a fault; 134 or
139 without one is a panic or a fault whose report was lost or damaged,
never main's status. A reset of the board (the power manager's full reset:
board_reboot, the watchdog) ends a test's run and fails it unless the test
expects it; QEMU's machine monitor (QMP) tells a reset from an end. A test
that passes its time limit says where the core is: its address, the
function, file and line, whether in an interrupt handler, whether asleep in
WFI. A test may instead expect output, a fault or a panic (a line matching
the pattern), or a reset.
"run" quits with Ctrl-A X; Ctrl-A C switches to QEMU's monitor and back.

  qemu.py profile ELF --function NAME [--cache MODE] [--json PATH] [--plugin SO]
                                                  the data accesses of NAME's first
                                                  call, under the instruction clock

profile counts every load and store from NAME's first instruction to its
return (the memory profiler, a QEMU plugin built into the host build as
tools/libmemprof.so): by size, by core or VFP instruction, and as requests,
one per memory instruction. With the MMU and the data cache on (SCTLR.M and
C, read at NAME's entry; --cache chooses instead) it also gives the line
fills and write-backs of a model of the ARM1176's data cache, starting
empty at the entry, round-robin or random as SCTLR.RR selects."""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import symbolize  # noqa: E402

QEMU = "qemu-system-arm"
GDB = "gdb-multiarch"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The signals that end a tool as an interrupt does: the terminal closing, or
# being told to stop. Both unwind like an exit.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGHUP)

# Semihosting on: the image's end (svc 0x123456, SYS_EXIT_EXTENDED) ends QEMU
# with the run's status.
SEMIHOSTING = ["-semihosting-config", "enable=on,target=native"]
END_OF_INPUT = b"\x04"  # Ctrl-D (runtime/line_input.h)
TYPE_AFTER_S = 1.0  # typing waits this long at most for the image's first output
# The virtual clock on the instruction count: 1 us = 1000 instructions.
ICOUNT = ["-icount", "shift=0,sleep=off"]
EXIT_PANIC = 134  # runtime/exit.h
EXIT_FAULT = 139


def _terminated(signum, frame):
    # Unwind like an exit, so that every Board and temporary folder is cleaned up.
    raise SystemExit(128 + signum)


def catch_ending_signals():
    """Make SIGTERM and SIGHUP unwind (main thread only); returns what to
    give restore_signals."""
    if threading.current_thread() is not threading.main_thread():
        return None
    return {sig: signal.signal(sig, _terminated) for sig in ENDING_SIGNALS}


def restore_signals(saved):
    for sig, handler in (saved or {}).items():
        signal.signal(sig, handler)


def write_json(who, path, data):
    """Write data to path as JSON, creating its folder if missing; False,
    after saying why on standard error, when that cannot be done."""
    try:
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        with open(path, "w") as f:
            json.dump(data, f, indent=1)
            f.write("\n")
    except OSError as e:
        print("%s: cannot write %s: %s" % (who, path, e.strerror or e), file=sys.stderr)
        return False
    return True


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
    when the with-block ends, also on an exception, Ctrl-C, SIGTERM or SIGHUP."""

    def __init__(self, elf, icount=False, gdb=False, log_errors=False, halted=False, extra_args=()):
        self.elf = elf
        self.proc = None
        self._signals = catch_ending_signals()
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
            cmd += ICOUNT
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
        or if QEMU ends first, the file then read to its end. on_bytes
        receives each new chunk."""
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            ended = self.proc.poll() is not None  # before the read: all it wrote is in the file
            data = self.output()
            if on_bytes and len(data) > seen:
                on_bytes(data[seen:])
            seen = len(data)
            if done(data):
                return True
            if ended or time.monotonic() > deadline:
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
            restore_signals(self._signals)
            self._signals = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Monitor:
    """QEMU's machine monitor (QMP) for one run, on a socket of its own:
    QEMU, started stopped (-S), connects to it; the monitor lets the core
    run and records the machine's events (a guest reset, a shutdown) until
    QEMU ends. At a time-out it stops the core and reads its registers. A
    stand-in for QEMU that never connects leaves the events empty."""

    SOCKET_PATH_MAX = 100  # a Unix socket's path holds at most 107 bytes

    def __init__(self, folder):
        self.path = os.path.join(folder, "qmp.sock")
        self._own_folder = None
        if len(self.path.encode()) > self.SOCKET_PATH_MAX:
            self._own_folder = tempfile.mkdtemp(prefix="lubench-", dir="/tmp")
            self.path = os.path.join(self._own_folder, "qmp.sock")
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.events = []
        self.on_event = None  # called with each event, from the reader thread
        self._replies = queue.Queue()
        self._conn = None
        self._file = None
        self._reader = None

    def args(self):
        return ["-S", "-qmp", "unix:" + self.path]

    def start(self, proc, connect_s=10, resume=True):
        """Take QEMU's connection (given up if proc ends first), let the
        core run (unless resume is false: a debugger attached for a
        screenshot lets it run once its breakpoint is set), and record
        events on a thread of its own."""
        self.listener.settimeout(0.05)
        deadline = time.monotonic() + connect_s
        while self._conn is None:
            try:
                self._conn, _ = self.listener.accept()
            except socket.timeout:
                if proc.poll() is not None or time.monotonic() > deadline:
                    return False
        self._conn.settimeout(None)
        self._file = self._conn.makefile("rwb")
        try:
            self._file.readline()  # the greeting
            for command in ("qmp_capabilities", "cont") if resume else ("qmp_capabilities",):
                self._send(command)
                if "return" not in self._read_reply():
                    return False
        except (OSError, ValueError):
            return False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return True

    def _send(self, command, arguments=None):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self._file.write(json.dumps(message).encode() + b"\n")
        self._file.flush()

    def _read_reply(self):
        while True:
            line = self._file.readline()
            if not line:
                return {}
            message = json.loads(line)
            if "event" in message:
                self._event(message)
            else:
                return message

    def _event(self, message):
        self.events.append(message)
        if self.on_event:
            self.on_event(message)

    def _read(self):
        try:
            while True:
                line = self._file.readline()
                if not line:
                    break
                message = json.loads(line)
                if "event" in message:
                    self._event(message)
                else:
                    self._replies.put(message)
        except (OSError, ValueError):
            pass
        self._replies.put({})

    def finish(self, timeout=5):
        """Wait for the events of a QEMU that has ended."""
        if self._reader:
            self._reader.join(timeout)

    def reset(self):
        """True once the guest has reset the machine."""
        return any(e.get("data", {}).get("reason") == "guest-reset" for e in self.events
                   if e.get("event") in ("SHUTDOWN", "RESET"))

    def human(self, command, timeout=10):
        """A command of the human monitor and its text; None without an answer."""
        if self._reader is None:
            return None
        try:
            self._send("human-monitor-command", {"command-line": command})
            reply = self._replies.get(timeout=timeout)
        except (OSError, ValueError, queue.Empty):
            return None
        answer = reply.get("return")
        return answer if isinstance(answer, str) else None

    def core_state(self):
        """The core stopped: its registers (R00-R15, PSR) and whether it
        sleeps in WFI; None if QEMU does not answer."""
        self.human("stop")
        registers = self.human("info registers")
        if not registers:
            return None
        state = {name: int(value, 16) for name, value in re.findall(r"\b(R\d\d|PSR)=([0-9a-f]{8})", registers)}
        if "R15" not in state or "PSR" not in state:
            return None
        # QEMU stops a core asleep in WFI just after the instruction.
        before = self.human("xp /1wx 0x%x" % ((state["R15"] - 4) & 0xFFFFFFFF))
        words = re.findall(r": (0x[0-9a-f]{8})", before or "")
        state["halted"] = bool(words) and is_wfi(int(words[0], 16))
        return state

    def close(self):
        for f in (self._file, self._conn, self.listener):
            try:
                if f:
                    f.close()
            except OSError:
                pass
        if self._own_folder:
            shutil.rmtree(self._own_folder, ignore_errors=True)


def is_wfi(word):
    """WFI as CP15's wait for interrupt (mcr p15, 0, Rd, c7, c0, 4) or as
    the ARMv6K hint, with any condition."""
    return word & 0x0FFF0FFF == 0x0E070F90 or word & 0x0FFFFFFF == 0x0320F003


PSR_MODE = 0x1F
MODE_NAMES = {0x11: "FIQ", 0x12: "IRQ", 0x13: "Supervisor", 0x17: "Abort", 0x1B: "Undefined", 0x1F: "System"}


def where(elf, state):
    """Where a stopped core is, as a phrase: 'core at 0x0000a1b4 in
    spin_in_callback (main.cpp:7), in an interrupt handler (IRQ), spinning'."""
    pc = state["R15"]
    mode = state["PSR"] & PSR_MODE
    text = "core at 0x%08x in %s" % (pc, symbolize.name(elf, pc))
    if mode in (0x11, 0x12):
        text += ", in an interrupt handler (%s)" % MODE_NAMES[mode]
    elif mode != 0x13:
        text += ", in %s mode" % MODE_NAMES.get(mode, "0x%02x" % mode)
    return text + (", asleep in WFI" if state["halted"] else ", not asleep (spinning)")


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


END_OF_RUN = "lubench_end_emulator_run"  # drivers/fatal.h: every end of a firmware run passes here


def read_ppm(path):
    """(width, height, bytes) of a binary PPM (P6, 8 bits a channel), as
    QEMU's screendump writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("%s: not an 8-bit binary PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("%s: %d bytes of pixels, %d expected" % (path, len(pixels), width * height * 3))
    return width, height, pixels


DEBIAN_PYTHON = "/usr/lib/python3/dist-packages"  # where python3-png puts png.py


def png_module():
    """pypng, from Debian's python3-png: also when this Python is not the
    system's own (a python3 of pyenv or a virtual environment)."""
    try:
        import png
    except ImportError:
        if DEBIAN_PYTHON in sys.path or not os.path.exists(os.path.join(DEBIAN_PYTHON, "png.py")):
            raise ImportError("pypng is missing: install the Debian package python3-png (make deps does)")
        sys.path.append(DEBIAN_PYTHON)
        import png
    return png


def write_png(path, width, height, pixels):
    """Write RGB pixels (3 bytes each, rows top first) as a PNG file, with
    pypng (Debian: python3-png)."""
    png = png_module()
    rows = [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        png.Writer(width, height, greyscale=False, bitdepth=8).write(f, rows)


def read_png(path):
    """(width, height, bytes) of a PNG file's pixels as RGB, 3 bytes each."""
    png = png_module()
    width, height, rows, _ = png.Reader(filename=path).asRGB8()
    return width, height, b"".join(bytes(r) for r in rows)


class Screenshot:
    """The screen at the end of a run: QEMU is started halted with its gdb
    stub (args()); start() attaches the debugger, which lets the core run,
    stops it at the end of the run, has QEMU dump the screen and detaches,
    so that the run ends as it would have. save() then writes the PNG file."""

    def __init__(self, elf, path):
        self.elf, self.path = elf, path
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="lubench-shot-")
        self.ppm = os.path.join(self.dir, "screen.ppm")
        self.gdb = None

    def args(self):
        return ["-gdb", "tcp:127.0.0.1:%d" % self.port, "-S"]

    def start(self):
        self.gdb = subprocess.Popen(
            [GDB, "-nx", "-batch", self.elf, "-ex", "set pagination off",
             "-ex", "target remote 127.0.0.1:%d" % self.port, "-ex", "break " + END_OF_RUN,
             "-ex", "continue", "-ex", "monitor screendump " + self.ppm, "-ex", "detach"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def save(self):
        """Write the PNG file; a sentence saying why not, or None."""
        try:
            if self.gdb is not None:
                self.gdb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        try:
            if not os.path.exists(self.ppm):
                return "no screenshot: the run did not reach its end"
            write_png(self.path, *read_ppm(self.ppm))
            return None
        except (OSError, ValueError, ImportError) as e:
            return "no screenshot: %s" % e
        finally:
            self.close()

    def close(self):
        if self.gdb is not None and self.gdb.poll() is None:
            self.gdb.kill()
            self.gdb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def firmware_command(elf, serial, icount=False):
    return [QEMU, "-M", "raspi0", "-kernel", elf, "-display", "none", "-monitor", "none",
            "-serial", serial, "-no-reboot"] + SEMIHOSTING + (ICOUNT if icount else [])


REPORTS = (("PANIC: ", EXIT_PANIC, "panic"), ("FAULT: ", EXIT_FAULT, "fault"))


def outcome(status, output):
    """What a firmware run's exit status and serial output say, as a
    sentence: main's status, or the panic or fault with its line. A PANIC or
    FAULT line decides, whatever the status (the last one, if several). The
    status of a panic or a fault without its line is never taken for main's:
    the report was lost or damaged (a runaway stack with the MMU off can
    write over memory before the fault comes), and the last line received
    is shown, every byte that is not printable ASCII escaped."""
    lines = output.decode("ascii", errors="backslashreplace").splitlines()
    reports = [(l, what) for l in lines for prefix, _, what in REPORTS if l.startswith(prefix)]
    if reports:
        line, what = reports[-1]
        return "%s (status %d): %s" % (what, status, line)
    for _, code, what in REPORTS:
        if status == code:
            last = next((l for l in reversed(output.splitlines()) if l.strip()), None)
            return "%s (status %d), its report lost or damaged: %s" % (
                what, status, "last line " + repr(last)[1:] if last is not None else "no output")
    return "status %d: main returned %d or called exit(%d)" % (status, status, status)


QUIT = b"QEMU: Terminated"  # what QEMU writes to the terminal on Ctrl-A X


def run_firmware(elf, icount=False, screenshot=None):
    """The image with UART0 on this terminal (or on standard input and
    output), QEMU's monitor behind Ctrl-A C; the run's status. A copy of the
    serial output tells a panic or a fault from a status of exit's."""
    if not os.path.exists(elf):
        print("run: %s does not exist; build it first" % elf, file=sys.stderr)
        return 1
    print("run: %s on UART0; quit with Ctrl-A X" % os.path.basename(elf), file=sys.stderr)
    saved = catch_ending_signals()
    work = tempfile.mkdtemp(prefix="lubench-")
    log = os.path.join(work, "uart.log")
    proc = None
    shot = Screenshot(elf, screenshot) if screenshot else None
    # A reset restarts the machine, the image loaded again, as a board
    # boots again; the monitor's event says so.
    monitor = Monitor(work)

    def on_event(event):
        if event.get("event") == "RESET" and event.get("data", {}).get("reason") == "guest-reset":
            sys.stderr.write("\nrun: the board reset; the image boots again\n")
            sys.stderr.flush()

    monitor.on_event = on_event
    try:
        # signal=off: Ctrl-C is a byte for the program, as on a serial line.
        proc = subprocess.Popen(
            [QEMU, "-M", "raspi0", "-kernel", elf, "-display", "none",
             "-chardev", "stdio,id=uart,mux=on,signal=off,logfile=" + log,
             "-serial", "chardev:uart", "-mon", "chardev=uart"] + SEMIHOSTING + (ICOUNT if icount else [])
            + monitor.args() + (shot.args() if shot else []))
        monitor.start(proc, resume=shot is None)
        if shot:
            shot.start()
        status = proc.wait()
        monitor.finish()
        if shot:
            problem = shot.save()
            print("\nrun: " + (problem or "screenshot in " + screenshot), file=sys.stderr)
        with open(log, "rb") as f:
            output = f.read()
    except KeyboardInterrupt:
        status, output = None, b""
    finally:
        if proc is not None:
            end(proc)
        if shot:
            shot.close()
        monitor.close()
        shutil.rmtree(work, ignore_errors=True)
        restore_signals(saved)
    if status is None or status < 0:
        print("\nrun: stopped", file=sys.stderr)
        return 130
    if status == 0 and output.rstrip().endswith(QUIT):
        print("\nrun: quit", file=sys.stderr)
        return 0
    chain = symbolize.named_chains(elf, output.decode("ascii", errors="replace"))
    if chain:
        print("\nrun: the call chain, named:\n" + "\n".join(chain), file=sys.stderr)
    print("\nrun: " + outcome(status, output), file=sys.stderr)
    return status


def last_line(output):
    """The last line received, as outcome shows it: bytes that are not
    printable ASCII escaped."""
    last = next((l for l in reversed(output.splitlines()) if l.strip()), None)
    return "last line " + repr(last)[1:] if last is not None else "no output"


def ending(status, output, reset):
    """How a run ended: 'reset', 'panic', 'fault' (with the report line, or
    None when lost) or 'status'; the line; and the sentence that says so."""
    if reset:
        return "reset", None, "the board reset before main returned; " + last_line(output)
    lines = output.decode("ascii", errors="backslashreplace").splitlines()
    reports = [(l, what) for l in lines for prefix, _, what in REPORTS if l.startswith(prefix)]
    if reports:
        line, what = reports[-1]
        return what, line, outcome(status, output)
    for _, code, what in REPORTS:
        if status == code:
            return what, None, outcome(status, output)
    return "status", None, outcome(status, output)


def judge(status, output, reset, expect):
    """The verdict on a run that ended: (passed, sentence). expect is None
    (main returns 0), or (kind, pattern): ('output', regex) main returns 0
    and its output matches; ('fault' or 'panic', regex) that report, its
    line matching; ('reset', None) a reset."""
    kind, line, came = ending(status, output, reset)
    clean = kind == "status" and status == 0
    if expect is None:
        return (True, "main returned 0") if clean else (False, came)
    want, pattern = expect
    text = output.decode("ascii", errors="replace").replace("\r\n", "\n")
    if want == "reset":
        expected = "a reset"
        if kind == "reset":
            return True, "the board reset, as expected; " + last_line(output)
    elif want == "output":
        expected = "main to return 0 with output matching %r" % pattern
        if clean and re.search(pattern, text, re.M):
            return True, "main returned 0, its output matching %r" % pattern
        if clean:
            came = "main returned 0, no output matching; " + last_line(output)
    else:
        expected = "a %s with a line matching %r" % (want, pattern)
        if kind == want and line is not None and re.search(pattern, line):
            return True, "%s, as expected: %s" % (want, line)
    return False, "expected %s; came: %s" % (expected, came)


def test_firmware(elf, timeout, input_path, icount=False, expect=None, screenshot=None):
    """Boot the image, feed it the input file's bytes, copy its serial output
    to standard output and end with one verdict line; 0 only if the run
    ended as expected (by default: main returned 0)."""
    say = lambda text: print("firmware test: " + text, flush=True)  # noqa: E731
    if not os.path.exists(elf):
        say("FAIL: %s does not exist" % elf)
        return 1
    typed = b""
    if input_path:
        # The file's bytes, then its end as a terminal gives it: Ctrl-D,
        # which ends standard input when it starts a line.
        with open(input_path, "rb") as f:
            typed = f.read() + END_OF_INPUT
    saved = catch_ending_signals()
    work = tempfile.mkdtemp(prefix="lubench-")
    monitor = Monitor(work)
    shot = Screenshot(elf, screenshot) if screenshot else None
    proc = subprocess.Popen(firmware_command(elf, "stdio", icount) + monitor.args() + (shot.args() if shot else []),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if shot:
        shot.start()
    received = bytearray()
    printed = threading.Event()

    def read():
        while True:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return
            received.extend(chunk)
            printed.set()
            sys.stdout.buffer.write(chunk)
            sys.stdout.flush()

    def type_input():
        # The input stays open: QEMU hands the bytes to the receive FIFO as
        # the image takes them, and an end of file is no byte the image sees.
        # A thread of its own, so that an image that never reads cannot
        # block the time-out behind a full pipe. Typing waits for the image's
        # first output, or TYPE_AFTER_S: by then the start-up has set UART0
        # up (in a loaded run, input typed at once lost its first byte).
        printed.wait(TYPE_AFTER_S)
        try:
            proc.stdin.write(typed)
            proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    state = None
    try:
        began = time.monotonic()
        monitor.start(proc, resume=shot is None)
        threading.Thread(target=type_input, daemon=True).start()
        try:
            status = proc.wait(timeout=max(timeout - (time.monotonic() - began), 0))
        except subprocess.TimeoutExpired:
            status = None
            state = monitor.core_state()
    finally:
        end(proc)
        reader.join(timeout=5)
        monitor.finish()
        monitor.close()
        qemu_says = proc.stderr.read().decode(errors="replace").strip()
        proc.stdin.close()
        shot_problem = shot.save() if shot else None
        shutil.rmtree(work, ignore_errors=True)
        restore_signals(saved)
    if received and not received.endswith(b"\n"):
        print(flush=True)
    if shot:
        say(shot_problem or "screenshot in " + screenshot)
    if status is not None and status < 0:
        say("FAIL: QEMU was stopped by signal %d" % -status)
        return 1
    chain = symbolize.named_chains(elf, bytes(received).decode("ascii", errors="replace"))
    if chain:
        print("firmware test: the call chain, named:\n" + "\n".join(chain), flush=True)
    if status is None:
        place = where(elf, state) if state else "the image hung or does not return from main"
        say("FAIL: no end within %g s: %s" % (timeout, place))
        return 1
    passed, sentence = judge(status, bytes(received), monitor.reset(), expect)
    if passed:
        say("PASS: " + sentence)
        return 0
    say("FAIL: " + sentence + ("; QEMU said: " + qemu_says if qemu_says else ""))
    return 1


# ---------------------------------------------------------------------------
# The memory profiler (qemu.py profile).

MEMPROF_PLUGIN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "build", "host", "tools", "libmemprof.so")
CACHE_MODES = ("auto", "off", "round-robin", "random")
SCTLR_M, SCTLR_C, SCTLR_RR = 1 << 0, 1 << 2, 1 << 14
SIZES = ("1", "2", "4", "8")
LINE_BEATS = 4  # a 32-byte line over the ARM1176's 64-bit bus


class ProfileError(Exception):
    pass


def function_range(elf, name):
    """(first address, address after the last) of function name in elf."""
    out = subprocess.run(["arm-none-eabi-nm", "-S", elf], capture_output=True, text=True)
    if out.returncode != 0:
        raise ProfileError("cannot read the symbols of %s: %s" % (elf, out.stderr.strip()))
    for line in out.stdout.splitlines():
        f = line.split()
        if len(f) == 4 and f[3] == name and f[2] in "tT":
            start, size = int(f[0], 16), int(f[1], 16)
            if size == 0:
                raise ProfileError("%s has no size in %s" % (name, elf))
            return start & ~1, (start & ~1) + size
    raise ProfileError("%s has no function %s" % (elf, name))


def cache_mode(sctlr):
    """The data cache as SCTLR has it: off unless both the MMU and the cache are on."""
    if not (sctlr & SCTLR_M and sctlr & SCTLR_C):
        return "off"
    return "random" if sctlr & SCTLR_RR == 0 else "round-robin"


def profile(elf, function, cache="auto", plugin=None, timeout=600, until=None):
    """The counts of function's first call in elf under the instruction
    clock, as a dict (see format_profile). With until, a test of the serial
    output, the run goes on after the return until it holds (or QEMU ends),
    and the dict's "serial" holds the output."""
    plugin = plugin or os.environ.get("LUBENCH_MEMPROF") or MEMPROF_PLUGIN
    if not os.path.exists(plugin):
        raise ProfileError("no profiler at %s; make host builds it" % plugin)
    if not os.path.exists(elf):
        raise ProfileError("%s does not exist; run make first" % elf)
    start, end_address = function_range(elf, function)
    auto = cache == "auto"
    sctlr = None
    out_dir = tempfile.mkdtemp(prefix="lubench-memprof-")
    try:
        out = os.path.join(out_dir, "counts.json")
        args = ["-plugin", "%s,start=0x%x,end=0x%x,out=%s" % (plugin, start, end_address, out)] + SEMIHOSTING
        with Board(elf, icount=True, gdb=auto, halted=auto, extra_args=args) as board:
            if auto:
                try:
                    said = board.gdb("break *0x%x" % start, "continue", "p/x $SCTLR_S", "delete", "detach")
                except subprocess.TimeoutExpired:
                    raise ProfileError("%s was not reached (the debugger waited 120 s)" % function) from None
                values = gdb_values(said)
                if not values:
                    raise ProfileError("the debugger could not stop at %s: %s" % (function, said.strip()))
                sctlr = values[-1]
                cache = cache_mode(sctlr)
            deadline = time.monotonic() + timeout
            while not os.path.exists(out):
                if board.proc.poll() is not None:
                    time.sleep(0.1)  # the plugin writes at QEMU's exit
                    break
                if time.monotonic() > deadline:
                    raise ProfileError("%s did not return within %g s" % (function, timeout))
                time.sleep(0.05)
            if until is not None and os.path.exists(out) and not board.wait_for(until, timeout):
                raise ProfileError("%s: no complete output within %g s" % (elf, timeout))
            serial = board.output().decode("ascii", errors="replace")
            qemu_says = board.stop().strip()
        if not os.path.exists(out):
            raise ProfileError("the profiler wrote nothing%s" % ("; QEMU said: " + qemu_says if qemu_says else ""))
        with open(out) as f:
            counts = json.load(f)
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    if not counts["entered"]:
        raise ProfileError("%s was never called" % function)
    if not counts["returned"]:
        raise ProfileError("%s never returned" % function)
    p = summarise(elf, function, start, end_address, cache, sctlr, counts)
    if until is not None:
        p["serial"] = serial
    return p


def summarise(elf, function, start, end_address, cache, sctlr, counts):
    """The plugin's counts with the totals and the bus traffic they imply."""
    loads, stores = counts["loads"], counts["stores"]
    totals = {}
    for name, d in (("loads", loads), ("stores", stores)):
        totals[name] = {"requests": sum(d[k]["requests"] for k in d),
                        "accesses": sum(d[k][z] for k in d for z in SIZES)}
    doubles = {"loaded": loads["vfp"]["8"], "stored": stores["vfp"]["8"]}
    doubles["moved"] = doubles["loaded"] + doubles["stored"]
    if cache == "off":
        bus = {"requests": totals["loads"]["requests"] + totals["stores"]["requests"],
               "beats": totals["loads"]["accesses"] + totals["stores"]["accesses"]}
        dcache = None
    else:
        dcache = dict(counts["dcache"]["round_robin" if cache == "round-robin" else "random"])
        dcache["line_fills"] = dcache["read_misses"]
        bus = {"requests": dcache["line_fills"] + dcache["write_backs"] + dcache["write_misses"],
               "beats": LINE_BEATS * (dcache["line_fills"] + dcache["write_backs"]) + dcache["write_misses"]}
    return {"image": os.path.basename(elf), "function": function, "start": start, "end": end_address,
            "window": "first call, first instruction to return", "clock": "instructions",
            "sctlr": sctlr, "dcache_mode": cache, "instructions": counts["instructions"],
            "loads": loads, "stores": stores, "totals": totals, "doubles": doubles,
            "peripheral_accesses": counts["peripheral_accesses"], "dcache": dcache, "bus": bus}


def format_profile(p):
    """The profile as the lines profile prints."""
    lines = ["%s in %s, 0x%x-0x%x, %s, %d instructions"
             % (p["function"], p["image"], p["start"], p["end"], p["window"], p["instructions"])]
    where = {"off": "MMU or data cache off: every access goes to memory",
             "round-robin": "data cache on, round-robin replacement (model, empty at the entry)",
             "random": "data cache on, random replacement (model, empty at the entry)"}[p["dcache_mode"]]
    lines.append(where + ("" if p["sctlr"] is None else " (SCTLR 0x%08x)" % p["sctlr"]))
    lines.append("%-14s %10s %10s %10s %10s %10s" % ("", "requests", "1 byte", "2 bytes", "4 bytes", "8 bytes"))
    for dname, d in (("loads", p["loads"]), ("stores", p["stores"])):
        for kname, label in (("core", "core"), ("vfp", "VFP")):
            c = d[kname]
            lines.append("%-14s %10d %10d %10d %10d %10d"
                         % ("%s, %s" % (dname, label), c["requests"], c["1"], c["2"], c["4"], c["8"]))
    lines.append("doubles moved: %d (%d loaded, %d stored)"
                 % (p["doubles"]["moved"], p["doubles"]["loaded"], p["doubles"]["stored"]))
    if p["dcache"]:
        c = p["dcache"]
        lines.append("data cache: %d read hits, %d line fills, %d write hits, %d write misses, %d write-backs"
                     % (c["read_hits"], c["line_fills"], c["write_hits"], c["write_misses"], c["write_backs"]))
    lines.append("bus: %d requests, %d beats" % (p["bus"]["requests"], p["bus"]["beats"]))
    if p["peripheral_accesses"]:
        lines.append("peripheral accesses: %d" % p["peripheral_accesses"])
    return "\n".join(lines)


def profile_command(args):
    try:
        p = profile(args.elf, args.function, args.cache, args.plugin, args.timeout)
    except ProfileError as e:
        print("profile: %s" % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\nprofile: interrupted", file=sys.stderr)
        return 130
    print(format_profile(p))
    if args.json and not write_json("profile", args.json, p):
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    run = sub.add_parser("run", help="the image on this terminal")
    run.add_argument("elf")
    run.add_argument("--icount", action="store_true", help="the virtual clock on the instruction count")
    run.add_argument("--screenshot", metavar="PNG", help="save the screen when the image ends")
    test = sub.add_parser("test", help="the image as a test")
    test.add_argument("elf")
    test.add_argument("--timeout", type=float, default=10, help="seconds to wait for the end (default: %(default)s)")
    test.add_argument("--input", metavar="FILE", help="bytes to type into UART0")
    test.add_argument("--icount", action="store_true", help="the virtual clock on the instruction count")
    test.add_argument("--screenshot", metavar="PNG", help="save the screen when the image ends")
    expects = test.add_mutually_exclusive_group()
    expects.add_argument("--expect", metavar="REGEX", help="pass if main returns 0 and the output matches")
    expects.add_argument("--expect-fault", metavar="REGEX", help="pass only on a fault whose FAULT line matches")
    expects.add_argument("--expect-panic", metavar="REGEX", help="pass only on a panic whose PANIC line matches")
    expects.add_argument("--expect-reset", action="store_true", help="pass only on a reset of the board")
    prof = sub.add_parser("profile", help="the data accesses of one call of a function")
    prof.add_argument("elf")
    prof.add_argument("--function", required=True, metavar="NAME", help="the function's symbol")
    prof.add_argument("--cache", choices=CACHE_MODES, default="auto",
                      help="the data cache: as SCTLR shows it at the entry (auto), or as given")
    prof.add_argument("--json", metavar="PATH", help="also write the counts to PATH as JSON")
    prof.add_argument("--plugin", metavar="SO", help="the profiler plugin (default: %s)" % MEMPROF_PLUGIN)
    prof.add_argument("--timeout", type=float, default=600, help="seconds to wait for the return")
    args = ap.parse_args()
    if args.what == "profile":
        return profile_command(args)
    if args.what == "run":
        return run_firmware(args.elf, args.icount, args.screenshot)
    expect = None
    if args.expect is not None:
        expect = ("output", args.expect)
    elif args.expect_fault is not None:
        expect = ("fault", args.expect_fault)
    elif args.expect_panic is not None:
        expect = ("panic", args.expect_panic)
    elif args.expect_reset:
        expect = ("reset", None)
    for kind, pattern in [expect] if expect and expect[1] is not None else []:
        try:
            re.compile(pattern)
        except re.error as e:
            ap.error("the pattern %r of --expect%s: %s" % (pattern, "" if kind == "output" else "-" + kind, e))
    return test_firmware(args.elf, args.timeout, args.input, args.icount, expect, args.screenshot)


if __name__ == "__main__":
    sys.exit(main())
