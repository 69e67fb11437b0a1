#!/usr/bin/env python3
"""The conversion of console fonts (tools/psf_font.py) on fonts made here:
PSF 1 and PSF 2, compressed or not, whose Unicode tables put the glyphs in
an order of their own; the C++ it writes, read back glyph by glyph; the
fonts it refuses.

  font_test.py"""

import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check import Checks  # noqa: E402

CONVERTER = os.path.join(HERE, "..", "..", "tools", "psf_font.py")
HEIGHT = 16


def glyph(n):
    """A glyph that tells glyph n from every other."""
    return bytes((n * 7 + row * 13 + 1) & 0xFF for row in range(HEIGHT))


# Glyph index -> the code points it shows. Glyph 0 is '?', 'A' is glyph 5,
# 'a' glyph 2; glyph 3 shows both 'B' and U+00E9; glyph 4 only a sequence
# (e + combining acute), which no single character takes; glyph 6 shows
# U+0100, outside Latin-1. 'A' listed again later must keep glyph 5.
TABLE = {0: [ord("?")], 1: [ord(" ")], 2: [ord("a")], 3: [ord("B"), 0xE9], 4: [], 5: [ord("A")],
         6: [0x100], 7: [ord("A"), ord("Z")]}
SEQUENCES = {4: [0x65, 0x301]}
COUNT = 256


def psf1(table=True, mode512=False):
    count = 512 if mode512 else COUNT
    data = bytearray(b"\x36\x04" + bytes([(0x02 if table else 0) | (0x01 if mode512 else 0), HEIGHT]))
    for n in range(count):
        data += glyph(n)
    if table:
        for n in range(count):
            for cp in TABLE.get(n, []):
                data += struct.pack("<H", cp)
            if n in SEQUENCES:
                data += struct.pack("<H", 0xFFFE) + b"".join(struct.pack("<H", cp) for cp in SEQUENCES[n])
            data += struct.pack("<H", 0xFFFF)
    return bytes(data)


def psf2(width=8, table=True):
    row_bytes = (width + 7) // 8
    size = row_bytes * HEIGHT
    data = bytearray(b"\x72\xb5\x4a\x86" + struct.pack("<7I", 0, 32, 1 if table else 0, COUNT, size, HEIGHT, width))
    for n in range(COUNT):
        data += glyph(n) * row_bytes
    if table:
        for n in range(COUNT):
            data += "".join(chr(cp) for cp in TABLE.get(n, [])).encode("utf-8")
            if n in SEQUENCES:
                data += b"\xfe" + "".join(chr(cp) for cp in SEQUENCES[n]).encode("utf-8")
            data += b"\xff"
    return bytes(data)


def convert(font_bytes, name):
    """(exit status, error text, {code: glyph bytes} from the C++ written)."""
    with tempfile.TemporaryDirectory(prefix="lubench-font-") as work:
        font = os.path.join(work, name)
        out = os.path.join(work, "font.cpp")
        with open(font, "wb") as f:
            f.write(font_bytes)
        done = subprocess.run([sys.executable, CONVERTER, font, out], capture_output=True, text=True)
        glyphs = {}
        if os.path.exists(out):
            with open(out) as f:
                rows = re.findall(r"^    \{([^}]*)\},", f.read(), re.M)
            glyphs = {code: bytes(int(v, 16) for v in row.split(", ")) for code, row in enumerate(rows)}
    return done.returncode, done.stderr, glyphs


def expected():
    """What each Latin-1 code must show."""
    by_code = {}
    for n in sorted(TABLE):
        for cp in TABLE[n]:
            by_code.setdefault(cp, n)
    table = {}
    for code in range(256):
        if code < 32 or 127 <= code < 160:
            table[code] = bytes(HEIGHT)
        else:
            table[code] = glyph(by_code.get(code, 0))
    return table


def main():
    check = Checks()
    want = expected()
    fonts = {"PSF 1": (psf1(), "a.psf"), "PSF 1, compressed": (gzip.compress(psf1()), "a.psf.gz"),
             "PSF 1 of 512 glyphs": (psf1(mode512=True), "b.psf"),
             "PSF 2": (psf2(), "c.psfu"), "PSF 2, compressed": (gzip.compress(psf2()), "c.psfu.gz")}
    for what, (data, name) in fonts.items():
        status, errors, glyphs = convert(data, name)
        check(status == 0 and len(glyphs) == 256, "%s: 256 glyphs written" % what, (status, errors, len(glyphs)))
        wrong = [code for code in range(256) if glyphs.get(code) != want[code]]
        check(not wrong, "%s: each code shows the glyph the Unicode table gives it, '?' if none, "
              "controls blank" % what, ["%#x" % c for c in wrong[:8]])
        check(glyphs.get(ord("A")) == glyph(5) and glyphs.get(0xE9) == glyph(3) and glyphs.get(ord("Z")) == glyph(7)
              and glyphs.get(ord("b")) == glyph(0) and glyphs.get(0x0A) == bytes(HEIGHT),
              "%s: 'A', U+00E9, 'Z', a missing 'b' and a line feed" % what)
    refused = {"no Unicode table (PSF 1)": (psf1(table=False), "the font has no Unicode table"),
               "no Unicode table (PSF 2)": (psf2(table=False), "the font has no Unicode table"),
               "9 pixels wide": (psf2(width=9), "only 8 pixels wide"),
               "not a font": (b"hello, world\n" * 10, "not a PSF font"),
               "cut short": (psf1()[:2000], "end")}
    for what, (data, message) in refused.items():
        status, errors, glyphs = convert(data, "x.psf")
        check(status != 0 and message in errors and not glyphs, "%s: refused, nothing written" % what,
              (status, errors.strip()))
    check.exit()


if __name__ == "__main__":
    main()
