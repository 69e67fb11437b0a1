#!/usr/bin/env python3
"""The screen of firmware images under QEMU, through the runner's
screenshots (tools/qemu.py --screenshot), compared pixel by pixel with what
the images draw.

  screen_test.py rectangles BUILD     rectangles and a line at depths 16 and 32
  screen_test.py refused BUILD        sizes the VideoCore refuses set nothing up
  screen_test.py ctest CTEST BUILD    a firmware test's SCREENSHOT file
  screen_test.py scope ELF FONT       the example's plot and its title
  screen_test.py text BUILD FONT      the text console: characters, wrapping and
                                      scrolling against the font's glyphs
  screen_test.py mirror BUILD FONT    standard output and a PANIC line mirrored
                                      on the screen"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from check import Checks  # noqa: E402
import psf_font  # noqa: E402
import qemu  # noqa: E402

RUNNER = os.path.join(HERE, "..", "..", "tools", "qemu.py")


def shoot(elf, timeout=30, icount=False):
    """Run elf as a firmware test with a screenshot: (runner's exit status,
    its output, (width, height, pixels) or None)."""
    with tempfile.TemporaryDirectory(prefix="lubench-screen-") as work:
        png = os.path.join(work, "screen.png")
        args = [sys.executable, RUNNER, "test", elf, "--timeout", str(timeout), "--screenshot", png]
        if icount:
            args.append("--icount")
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout + 60)
        picture = qemu.read_png(png) if os.path.exists(png) else None
    return done.returncode, done.stdout + done.stderr, picture


def shown(rgb, depth):
    """The colour QEMU shows for 0xRRGGBB drawn at depth: at 16 bits RGB565,
    each field shifted back up without its low bits."""
    r, g, b = rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF
    if depth == 16:
        r, g, b = r & 0xF8, g & 0xFC, b & 0xF8
    return bytes((r, g, b))


def compare(check, what, picture, expected, width, height):
    """Every pixel of the picture against expected (a list of 3-byte
    colours, rows top first); the first few differences are shown."""
    if not check(picture is not None, "%s: a screenshot was saved" % what):
        return
    w, h, pixels = picture
    if not check((w, h) == (width, height), "%s: the screenshot is %dx%d" % (what, width, height), (w, h)):
        return
    wrong = [(i % width, i // width, pixels[3 * i:3 * i + 3].hex(), expected[i].hex())
             for i in range(width * height) if pixels[3 * i:3 * i + 3] != expected[i]]
    check(not wrong, "%s: all %d pixels as drawn" % (what, width * height),
          "%d wrong, first (x, y, got, expected): %s" % (len(wrong), wrong[:5]))


# What tests/firmware/screen/rectangles.cpp draws, in order.
FILLS = [
    (0, 0, 320, 240, 0x203040), (10, 10, 100, 50, 0xFF0000), (250, 30, 150, 100, 0x00FF00),
    (-20, 180, 60, 100, 0x0000FF), (100, -40, 30, 60, 0xFFFF00), (150, 120, 20, 20, 0xFFFFFF),
    (0, 0, 1, 1, 0xFF00FF), (319, 239, 1, 1, 0x00FFFF), (319, 0, 1, 1, 0x808080), (0, 239, 1, 1, 0xC08040),
]
LINE = (200, 200, 300, 150, 0xFF8000)


def line_pixels(x0, y0, x1, y1):
    """The line's pixels: along the longer axis each step, the other
    coordinate rounded to the nearest, a half upwards (drivers/framebuffer.h)."""
    dx, dy = x1 - x0, y1 - y0
    x_major = abs(dx) >= abs(dy)
    d_major, d_minor = (abs(dx), abs(dy)) if x_major else (abs(dy), abs(dx))
    s = -1 if (dx if x_major else dy) < 0 else 1
    t = -1 if (dy if x_major else dx) < 0 else 1
    for i in range(d_major + 1):
        minor = (2 * i * d_minor + d_major) // (2 * d_major) if d_major else 0
        major = (x0 if x_major else y0) + s * i
        other = (y0 if x_major else x0) + t * minor
        yield (major, other) if x_major else (other, major)


def rectangles(build, check):
    for depth in (16, 32):
        status, out, picture = shoot(os.path.join(build, "rectangles_%d.elf" % depth))
        check(status == 0 and "open 0: 320x240 depth %d pitch %d" % (depth, 320 * depth // 8) in out,
              "depth %d: the screen opens, pitch %d, and main returns 0" % (depth, 320 * depth // 8), out[-400:])
        expected = [b""] * (320 * 240)
        for x, y, w, h, rgb in FILLS:
            for j in range(max(y, 0), min(y + h, 240)):
                for i in range(max(x, 0), min(x + w, 320)):
                    expected[j * 320 + i] = shown(rgb, depth)
        for x, y in line_pixels(*LINE[:4]):
            expected[y * 320 + x] = shown(LINE[4], depth)
        compare(check, "depth %d" % depth, picture, expected, 320, 240)


def refused(build, check):
    status, out, picture = shoot(os.path.join(build, "refused_sizes.elf"))
    lines = [l for l in out.splitlines() if not l.startswith("firmware test:")]
    check(lines == ["32x32x16: 0",
                    "4096x4096x32: -3, width 0 pixels null",  # the VideoCore's refusal
                    "0x480x32: -1, width 0 pixels null",       # refused before asking
                    "640x480x24: -1, width 0 pixels null",
                    "5000x480x16: -1, width 0 pixels null",
                    "64x48x32: 0"],
          "each refusal leaves the framebuffer unset; a screen opens after them", lines)
    check(status == 0, "main returns 0", out[-300:])
    compare(check, "after the refusals", picture, [shown(0x336699, 32)] * (64 * 48), 64, 48)


def firmware_test_screenshot(ctest, build, check):
    """lubench_add_firmware_test(... SCREENSHOT file): the project's ctest
    passes and leaves the file, the same picture as the runner's."""
    png = os.path.join(build, "shots", "rectangles_32.png")
    if os.path.exists(png):
        os.remove(png)
    done = subprocess.run([ctest, "--test-dir", build, "-R", "^rectangles_32$", "-V"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    check(done.returncode == 0, "the firmware test passes", done.stdout[-500:])
    check("firmware test: screenshot in " + png in done.stdout, "it says where the screenshot is", done.stdout[-500:])
    if not check(os.path.exists(png), "the file is in the build directory", png):
        return
    _, _, runner_picture = shoot(os.path.join(build, "rectangles_32.elf"))
    check(qemu.read_png(png) == runner_picture, "the same picture as the runner's")
    os.remove(png)


class ConsoleModel:
    """What drivers/screen_console.h promises, cell by cell: the character,
    foreground and background of each cell (None: never drawn since the
    screen was cleared, in the colour it was cleared with)."""

    def __init__(self, columns, rows, fg, bg):
        self.columns, self.rows = columns, rows
        self.cells = [[(None, fg, bg)] * columns for _ in range(rows)]
        self.column = self.row = 0
        self.fg, self.bg = fg, bg

    def scroll(self):
        self.cells = self.cells[1:] + [[(0x20, self.fg, self.bg)] * self.columns]
        self.row = self.rows - 1

    def new_line(self):
        self.column = 0
        self.row += 1
        if self.row == self.rows:
            self.scroll()

    def write(self, text):
        for code in text:
            if code == 0x0A:
                self.new_line()
            elif code == 0x0D:
                self.column = 0
            elif code == 0x08:
                self.column = max(self.column - 1, 0)
            elif code == 0x09:
                self.column = (self.column // 8 + 1) * 8
                if self.column >= self.columns:
                    self.new_line()
            elif code < 0x20 or 0x7F <= code < 0xA0:
                pass
            else:
                if self.column == self.columns:
                    self.new_line()
                self.cells[self.row][self.column] = (code, self.fg, self.bg)
                self.column += 1

    def render(self, width, height, glyphs, depth):
        """The expected screen, pixel by pixel, with the font's glyphs."""
        pixels = [b""] * (width * height)
        for r, line in enumerate(self.cells):
            for c, (code, fg, bg) in enumerate(line):
                glyph = glyphs[code if code is not None else 0x20]
                for y in range(16):
                    for x in range(8):
                        on = glyph[y] & (0x80 >> x) and code is not None
                        pixels[(r * 16 + y) * width + c * 8 + x] = shown(fg if on else bg, depth)
        return pixels


def lubench_font_glyphs(path):
    """The 256 glyphs by Latin-1 code, from the packaged font itself."""
    with open(path, "rb") as f:
        return psf_font.latin1_glyphs(*psf_font.read_font(f.read()))


def text(build, font, check):
    status, out, picture = shoot(os.path.join(build, "console_text.elf"))
    check(status == 0 and "console 20x4" in out, "a console of 20 x 4 cells; main returns 0", out[-300:])
    model = ConsoleModel(20, 4, 0xFFFFFF, 0x000080)
    model.write(b"line 1: gone\nline 2\tTAB\n")
    model.fg, model.bg = 0xFFFF00, 0x800000
    model.write(b"abcdefghijklmnopqrstuvwxyz\nxy\bZ\r!\n\xe9t\xe9 {~}")
    check([bytes(c for c, _, _ in line if c is not None).rstrip(b" ") for line in model.cells]
          == [b"abcdefghijklmnopqrst", b"uvwxyz", b"!Z", b"\xe9t\xe9 {~}"],
          "the model scrolled twice (a check of the test itself)")
    compare(check, "text", picture, model.render(160, 64, lubench_font_glyphs(font), 32), 160, 64)


def mirror(build, font, check):
    status, out, picture = shoot(os.path.join(build, "lubench_console_mirror.elf"))
    # The image's own lines: those before the runner's first (its verdict,
    # or the call chain it names).
    lines = out.splitlines()
    serial = lines[:next((i for i, l in enumerate(lines) if l.startswith("firmware test:")), len(lines))]
    chain = serial[4:]
    check(serial[:3] == ["not on the screen", "hello, screen 42", "unfinished"]
          and len(serial) >= 4 and serial[3].startswith("PANIC: abort called at 0x")
          and all(re.fullmatch(r"  #\d+ 0x[0-9a-f]{8}", l) for l in chain),
          "UART0 has every line, the PANIC line and its call chain", serial)
    check(status != 0 and "FAIL: panic" in out, "the run fails as a panic", out[-200:])
    # The screen gets the same lines as UART0 once mirrored, the PANIC line
    # and its chain included.
    model = ConsoleModel(40, 3, 0x00FF00, 0x000000)
    model.write(b"hello, screen 42\nunfinished")
    model.write("".join("\n" + l for l in serial[3:]).encode() + b"\n" if len(serial) >= 4 else b"")
    compare(check, "mirror", picture, model.render(320, 48, lubench_font_glyphs(font), 16), 320, 48)


def scope(path, font, check):
    """The example: two lines of text mirrored from standard output at the
    top, and a curve of its colour across the whole plot."""
    status, out, picture = shoot(path, icount=True)
    serial = [l for l in out.splitlines() if not l.startswith("firmware test:")]
    title = "lubench scope: e^(-1.5 t) sin(2 pi 3 t), sampled every 5 ms by an alarm"
    check(status == 0 and len(serial) == 2 and serial[0] == title
          and serial[1].startswith("320 samples over 1600 ms, peak 0."),
          "main returns 0 after the title and the summary", serial)
    if not check(picture is not None and picture[:2] == (640, 480), "a 640x480 screenshot"):
        return
    model = ConsoleModel(80, 2, 0xFFE080, 0x101820)
    model.write("\n".join(serial).encode())  # the last line feed would scroll these two rows
    text_rows = model.render(640, 32, lubench_font_glyphs(font), 32)
    compare(check, "the title and summary", (640, 32, picture[2][:640 * 32 * 3]), text_rows, 640, 32)
    curve = shown(0xFFD040, 32)
    pixels = picture[2]
    bands = [any(pixels[3 * (y * 640 + x):3 * (y * 640 + x) + 3] == curve
                 for y in range(64, 448) for x in range(band, band + 64)) for band in range(0, 640, 64)]
    check(all(bands), "the curve crosses every tenth of the plot", bands)


def main():
    check = Checks()
    what = sys.argv[1]
    if what == "rectangles":
        rectangles(sys.argv[2], check)
    elif what == "refused":
        refused(sys.argv[2], check)
    elif what == "text":
        text(sys.argv[2], sys.argv[3], check)
    elif what == "mirror":
        mirror(sys.argv[2], sys.argv[3], check)
    elif what == "scope":
        scope(sys.argv[2], sys.argv[3], check)
    elif what == "ctest":
        firmware_test_screenshot(sys.argv[2], sys.argv[3], check)
    else:
        sys.exit("screen_test.py: unknown case " + what)
    check.exit()


if __name__ == "__main__":
    main()
