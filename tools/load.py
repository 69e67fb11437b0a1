"""Send a firmware image to the serial loader (build/lubench_loader.img on the
board's SD card as kernel.img) and show what the image prints.

  load.py --port DEVICE IMAGE     over a serial adapter, for example /dev/ttyUSB0
  load.py IMAGE                   the same, DEVICE from the environment's LUBENCH_PORT
  load.py --emulator IMAGE        to build/lubench_loader.elf booted under QEMU

IMAGE is an ELF file (its loadable segments are sent, at their physical
addresses, with its entry point) or a raw image such as NAME.img or
kernel.img (loaded and started at 0x8000). A file that is neither, or that
does not fit below the loader, is refused before anything is sent.

A progress bar with the rate in bytes per second, then the image's output.
In the emulator the tool ends with the image's status (as tools/qemu.py run);
on a port it shows the output until Ctrl-C. --baud asks the loader for a
faster line for the payload; the loader agrees only to a rate its UART clock
gives (see docs/board.md), otherwise the upload stays at 115200 baud."""

import argparse
import fcntl
import os
import queue
import struct
import subprocess
import sys
import termios
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qemu  # noqa: E402

# The upload frame (loader/frame.h).
MAGIC = 0x4C42554C
HEADER = struct.Struct("<6I")
LINE_BAUD = 115200
# The loader's own place (loader/loader.ld): uploads go below or above it.
LOADER_START = 0x07F00000
LOADER_END = 0x08000000
RAW_LOAD_ADDRESS = 0x8000
LOADER_ELF = os.path.join(os.path.dirname(HERE), "build", "lubench_loader.elf")

READY = b"loader: ready"
ANSWER = b"loader: "
ANSWER_S = 5.0       # for the loader's answer to a header
BOOT_S = 60.0        # for the emulated loader's first ready line (a busy machine)
SILENCE_S = 1.0      # the loader gives up on an upload after this much silence
SWITCH_S = 0.05      # time for the loader to change its rate
CHUNK = 256          # bytes per write: the progress bar moves this finely


class ImageError(Exception):
    """A file that is not an image the loader can take."""


class LoadError(Exception):
    """The loader refused the upload, or did not answer."""


def frame_header(load_address, size, entry, payload_crc, baud=0, magic=MAGIC):
    """The 28-byte header (loader/frame.h), its own CRC last."""
    words = HEADER.pack(magic, load_address, size, entry, payload_crc, baud)
    return words + struct.pack("<I", zlib.crc32(words))


def header_bytes(load_address, payload, entry, baud=0):
    """The header that sends payload."""
    return frame_header(load_address, len(payload), entry, zlib.crc32(payload), baud)


def _elf_image(data, name):
    """(load address, payload, entry) of an ELF file's loadable segments."""
    if len(data) < 52 or data[4] != 1 or data[5] != 1:
        raise ImageError("%s: not a 32-bit little-endian ELF file" % name)
    machine, = struct.unpack_from("<H", data, 18)
    if machine != 40:
        raise ImageError("%s: an ELF file for machine %d, not ARM" % (name, machine))
    entry, phoff = struct.unpack_from("<II", data, 24)
    phentsize, phnum = struct.unpack_from("<HH", data, 42)
    segments = []
    for i in range(phnum):
        off = phoff + i * phentsize
        if off + 32 > len(data):
            raise ImageError("%s: its program headers are cut off" % name)
        ptype, offset, vaddr, paddr, filesz = struct.unpack_from("<IIIII", data, off)
        if ptype == 1 and filesz > 0:
            if offset + filesz > len(data):
                raise ImageError("%s: a segment runs past the end of the file" % name)
            segments.append((paddr, data[offset:offset + filesz], vaddr))
    if not segments:
        raise ImageError("%s: an ELF file with nothing to load" % name)
    start = min(s[0] for s in segments)
    end = max(s[0] + len(s[1]) for s in segments)
    if end - start > LOADER_START:
        raise ImageError("%s: its segments span %d bytes, more than the %d below the loader"
                         % (name, end - start, LOADER_START))
    payload = bytearray(end - start)
    for paddr, content, _ in segments:
        payload[paddr - start:paddr - start + len(content)] = content
    # The entry is a link address; where its segment is loaded elsewhere
    # (linked high, loaded low) the loader jumps to where it lies.
    for paddr, content, vaddr in segments:
        if vaddr <= entry < vaddr + len(content):
            entry = entry - vaddr + paddr
            break
    return start, bytes(payload), entry


def read_image(path):
    """(load address, payload, entry) of an ELF file or a raw image; an
    ImageError saying why for anything else, or for one that cannot fit
    below the loader. The size is checked before the file is read."""
    name = os.path.basename(path)
    try:
        size = os.path.getsize(path)
        if size == 0:
            raise ImageError("%s: empty" % name)
        with open(path, "rb") as f:
            head = f.read(4)
            if head == b"\x7fELF":
                if size > 4 * LOADER_START:
                    raise ImageError("%s: %d bytes, too large for an image" % (name, size))
                load_address, payload, entry = _elf_image(head + f.read(), name)
            else:
                # A raw image starts with an ARM instruction of condition
                # "always" (bits 31-28 = 1110), as every image's _start does.
                word, = struct.unpack("<I", head) if len(head) == 4 else (0,)
                if size % 4 or word >> 28 != 0xE:
                    raise ImageError("%s: neither an ELF file nor a raw ARM image (it starts with %r)"
                                     % (name, head))
                if RAW_LOAD_ADDRESS + size > LOADER_START:
                    raise ImageError("%s: %d bytes, more than the %d from 0x%x up to the loader"
                                     % (name, size, LOADER_START - RAW_LOAD_ADDRESS, RAW_LOAD_ADDRESS))
                load_address, payload, entry = RAW_LOAD_ADDRESS, head + f.read(), RAW_LOAD_ADDRESS
    except OSError as e:
        raise ImageError("%s: %s" % (name, e.strerror or e))
    end = load_address + len(payload)
    if load_address < LOADER_END and end > LOADER_START:
        raise ImageError("%s: 0x%08x-0x%08x overlaps the loader at 0x%08x-0x%08x"
                         % (name, load_address, end, LOADER_START, LOADER_END))
    return load_address, payload, entry


class Line:
    """A byte stream to the loader: what arrives is kept in order, read by
    lines or as it comes."""

    def __init__(self):
        self.received = queue.Queue()
        self.pending = b""

    def read_line(self, timeout, echo=None):
        """The next whole line (with its line feed), or None at the deadline."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                chunk = self.received.get(timeout=left)
            except queue.Empty:
                return None
            if chunk is None:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        if echo:
            echo(line + b"\n")
        return line + b"\n"

    def read_some(self, timeout):
        """Whatever has arrived (the rest of a line first), b"" after timeout,
        None once the line is closed."""
        if self.pending:
            data, self.pending = self.pending, b""
            return data
        try:
            return self.received.get(timeout=timeout)
        except queue.Empty:
            return b""

    def set_baud(self, baud):
        pass


class EmulatorLine(Line):
    """The loader under QEMU, UART0 on QEMU's standard input and output.
    QEMU runs without -no-reboot: a reset of the board boots the loader again."""

    def __init__(self, loader_elf=LOADER_ELF, extra_args=()):
        super().__init__()
        if not os.path.exists(loader_elf):
            raise LoadError("%s does not exist; run make first" % loader_elf)
        cmd = [qemu.QEMU, "-M", "raspi0", "-kernel", loader_elf, "-display", "none",
               "-monitor", "none", "-serial", "stdio"] + qemu.SEMIHOSTING + list(extra_args)
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        # A small pipe, so that what has been written is close to what the
        # UART has taken (the progress bar and its rate).
        try:
            fcntl.fcntl(self.proc.stdin.fileno(), fcntl.F_SETPIPE_SZ, 4096)
        except (AttributeError, OSError):
            pass
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                self.received.put(None)
                return
            self.received.put(chunk)

    def write(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            raise LoadError("QEMU ended during the upload")

    def status(self, timeout=None):
        """QEMU's exit status (the image's, through semihosting), None if
        it is still running after timeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        qemu.end(self.proc)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except (BrokenPipeError, OSError):
                pass


BAUD_CONSTANTS = {b: getattr(termios, "B%d" % b) for b in
                  (9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600,
                   1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000)
                  if hasattr(termios, "B%d" % b)}


class PortLine(Line):
    """A serial adapter: 8N1, no flow control, raw."""

    def __init__(self, device):
        super().__init__()
        try:
            self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        except OSError as e:
            raise LoadError("cannot open %s: %s" % (device, e.strerror))
        self.set_baud(LINE_BAUD)
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def set_baud(self, baud):
        if baud not in BAUD_CONSTANTS:
            raise LoadError("this host cannot set %d baud" % baud)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = 0                                             # iflag: raw
        attrs[1] = 0                                             # oflag
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL  # cflag: 8N1, no flow control
        attrs[3] = 0                                             # lflag
        attrs[4] = attrs[5] = BAUD_CONSTANTS[baud]
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 1
        termios.tcdrain(self.fd)
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def _read(self):
        while not self.closed:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                self.received.put(None)
                return
            if chunk:
                self.received.put(chunk)

    def write(self, data):
        os.write(self.fd, data)
        termios.tcdrain(self.fd)

    def status(self, timeout=None):
        return None

    def close(self):
        self.closed = True
        os.close(self.fd)


def wait_ready(line, timeout=BOOT_S, echo=None):
    """Read lines until the loader's ready line; False at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        got = line.read_line(max(0.0, deadline - time.monotonic()), echo)
        if got is None:
            return False
        if got.startswith(READY):
            return True


def answer(line, timeout, echo=None):
    """The loader's next answer line (its text after "loader: "); a
    LoadError if there is none within timeout."""
    deadline = time.monotonic() + timeout
    while True:
        got = line.read_line(max(0.0, deadline - time.monotonic()), echo)
        if got is None:
            raise LoadError("no answer from the loader within %g s: is it running, and the cable "
                            "connected (TXD to RXD)? Reset the board and try again" % timeout)
        if got.startswith(ANSWER):
            text = got[len(ANSWER):].decode("ascii", errors="replace").rstrip()
            if text.startswith("refused: "):
                raise LoadError("the loader " + text)
            if not text.startswith("ready"):
                return text


class Progress:
    """A bar on standard error: bytes sent, the rate in bytes per second."""

    def __init__(self, total, out=sys.stderr):
        self.total, self.out, self.start, self.shown = total, out, time.monotonic(), 0.0

    def rate(self, done):
        return done / max(time.monotonic() - self.start, 1e-6)

    def show(self, done, final=False):
        now = time.monotonic()
        if not final and now - self.shown < 0.2:
            return
        self.shown = now
        width = 30
        filled = width * done // max(self.total, 1)
        self.out.write("\rload: [%s%s] %3d%% %d/%d bytes, %.0f bytes/s%s"
                       % ("#" * filled, " " * (width - filled), 100 * done // max(self.total, 1),
                          done, self.total, self.rate(done), "\n" if final else ""))
        self.out.flush()


def upload(line, load_address, payload, entry, baud=0, progress=True, header=None):
    """Send one image and wait for the loader to start it; its answers, or a
    LoadError with the loader's refusal. header replaces the frame's header
    (the tests send damaged ones)."""
    answers = []
    line.write(header if header is not None else header_bytes(load_address, payload, entry, baud))
    answers.append(answer(line, ANSWER_S))              # receiving ...
    agreed = answer(line, ANSWER_S)                      # baud N
    answers.append(agreed)
    rate = int(agreed.split()[1])
    if rate != LINE_BAUD:
        line.set_baud(rate)
        time.sleep(SWITCH_S)  # the loader switches once its answer has left
    bar = Progress(len(payload)) if progress else None
    started = time.monotonic()
    try:
        for at in range(0, len(payload), CHUNK):
            line.write(payload[at:at + CHUNK])
            if bar:
                bar.show(at + len(payload[at:at + CHUNK]))
        answers.append(answer(line, ANSWER_S + SILENCE_S))  # starting ...
    finally:
        line.set_baud(LINE_BAUD)
    if bar:
        bar.show(len(payload), final=True)
    return answers, time.monotonic() - started


def show_output(line, until_status):
    """Copy the image's output to standard output until the loader is ready
    again (the board was reset) or, with until_status, QEMU ends; returns
    (status, output), status None after a reset."""
    output = bytearray()
    while True:
        data = line.read_some(0.1)
        if data is None:
            break
        if data:
            output += data
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
            if READY in output:
                return None, bytes(output)
        if until_status and line.status(0) is not None:
            # The last bytes may still be in the pipe.
            while True:
                data = line.read_some(0.2)
                if not data:
                    break
                output += data
                sys.stdout.buffer.write(data)
            sys.stdout.flush()
            return line.status(), bytes(output)
    # The output closed: QEMU is ending.
    return line.status(10 if until_status else 0), bytes(output)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = ap.add_mutually_exclusive_group()
    where.add_argument("--port", metavar="DEVICE", default=os.environ.get("LUBENCH_PORT") or None,
                       help="the serial adapter, for example /dev/ttyUSB0 (default: $LUBENCH_PORT)")
    where.add_argument("--emulator", action="store_true", help="the loader under QEMU")
    ap.add_argument("--baud", type=int, default=0, help="ask for this rate for the payload")
    ap.add_argument("--loader", default=LOADER_ELF, help=argparse.SUPPRESS)
    ap.add_argument("image")
    args = ap.parse_args()

    try:
        load_address, payload, entry = read_image(args.image)
    except ImageError as e:
        print("load: " + str(e), file=sys.stderr)
        return 2
    if not args.emulator and not args.port:
        print("load: no serial port: give --port DEVICE or set LUBENCH_PORT (or try --emulator)",
              file=sys.stderr)
        return 2
    if args.baud and not args.emulator and args.baud not in BAUD_CONSTANTS:
        print("load: this host cannot set %d baud; it can: %s" % (args.baud, ", ".join(map(str, BAUD_CONSTANTS))),
              file=sys.stderr)
        return 2
    saved = qemu.catch_ending_signals()
    line = None
    try:
        if args.emulator:
            line = EmulatorLine(args.loader)
            if not wait_ready(line):
                raise LoadError("the emulated loader did not start within %g s" % BOOT_S)
        else:
            line = PortLine(args.port)
        print("load: %s, %d bytes at 0x%08x, entry 0x%08x" % (os.path.basename(args.image), len(payload),
                                                              load_address, entry), file=sys.stderr)
        answers, seconds = upload(line, load_address, payload, entry, args.baud)
        print("load: %s; %d bytes in %.1f s (%.0f bytes/s)" % (answers[-1], len(payload), seconds,
                                                             len(payload) / max(seconds, 1e-6)),
              file=sys.stderr)
        status, output = show_output(line, args.emulator)
        if READY in output:
            print("\nload: the board was reset; the loader is ready for the next image", file=sys.stderr)
            return 0
        if args.emulator:
            if status is None:
                raise LoadError("QEMU closed the serial line but did not end")
            print("\nload: " + qemu.outcome(status, output), file=sys.stderr)
            return status
        return 0
    except LoadError as e:
        print("\nload: " + str(e), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\nload: stopped", file=sys.stderr)
        return 130
    finally:
        if line is not None:
            line.close()
        qemu.restore_signals(saved)


if __name__ == "__main__":
    sys.exit(main())
