"""Name the code addresses of a firmware image's serial log: each address
of a FAULT or PANIC line, and of the call chain after it ("  #1 0x0000a1d0"),
gets the function and the source file and line it lies in, from the image's
symbols and line table (arm-none-eabi-addr2line).

  symbolize.py IMAGE.elf < log        the log again: a chain line with its
                                      name, a report line followed by its
                                      addresses' names

The same names appear in the runner's verdicts (tools/qemu.py)."""

import os
import re
import subprocess
import sys

ADDR2LINE = "arm-none-eabi-addr2line"
ADDRESS = re.compile(r"\b0x[0-9a-f]{8}\b")
# The lines whose addresses are code: a report, and the chain after it.
REPORT = re.compile(r"^(FAULT|PANIC): |^  #\d+ 0x[0-9a-f]{8}$")
CHAIN = re.compile(r"^  #\d+ (0x[0-9a-f]{8})$")


def place(function, where):
    where = re.sub(r" \(discriminator \d+\)$", "", where)
    path, _, line = where.rpartition(":")
    if path in ("", "??") or line in ("", "?", "0"):
        return function
    return "%s (%s:%s)" % (function, os.path.basename(path), line)


def names(elf, addresses):
    """'function (file:line)' for each address, in order; '??' for an
    address the image's symbols do not cover. The file is its base name.
    Code inlined into a function is named by that function, where it
    called the inlined code, then 'inlining' and the inlined functions,
    outermost first."""
    if not addresses:
        return []
    try:
        done = subprocess.run([ADDR2LINE, "-a", "-f", "-i", "-C", "-e", elf] + ["0x%x" % a for a in addresses],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return ["??"] * len(addresses)
    groups = []
    for line in done.stdout.splitlines():
        if re.fullmatch(r"0x[0-9a-f]+", line):
            groups.append([])
        elif groups:
            groups[-1].append(line)
    if done.returncode != 0 or len(groups) != len(addresses):
        return ["??"] * len(addresses)
    out = []
    for g in groups:
        frames = [(f, w) for f, w in zip(g[0::2], g[1::2])]  # innermost first
        if not frames or frames[-1][0] == "??":
            out.append("??")
            continue
        text = place(*frames[-1])
        inlined = [place(f, w) for f, w in reversed(frames[:-1])]
        out.append(text + ("; inlining " + ", ".join(inlined) if inlined else ""))
    return out


def name(elf, address):
    return names(elf, [address])[0]


def code_addresses(line):
    """The code addresses of a report line or a chain line: a chain line's
    one address; of a report, the address after 'at' and after 'LR'."""
    m = CHAIN.match(line)
    if m:
        return [int(m.group(1), 16)]
    return [int(a, 16) for a in re.findall(r"\b(?:at|LR) (0x[0-9a-f]{8})\b", line)]


def annotate(elf, text):
    """text with each report and chain line followed by its addresses'
    names: a chain line gets its name on the same line."""
    lines = text.splitlines()
    wanted = [code_addresses(l) if REPORT.match(l) else [] for l in lines]
    found = iter(names(elf, [a for w in wanted for a in w]))
    out = []
    for line, addresses in zip(lines, wanted):
        named = [next(found) for _ in addresses]
        if CHAIN.match(line) and named:
            out.append("%s %s" % (line, named[0]))
            continue
        out.append(line)
        for a, n in zip(addresses, named):
            out.append("  0x%08x is %s" % (a, n))
    return "\n".join(out) + ("\n" if text.endswith("\n") else "")


def named_chains(elf, text):
    """The call chain lines of text, each with its address's name."""
    lines = [l for l in text.splitlines() if CHAIN.match(l)]
    return ["%s %s" % (l, n) for l, n in zip(lines, names(elf, [int(CHAIN.match(l).group(1), 16) for l in lines]))]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    elf = sys.argv[1]
    if not os.path.exists(elf):
        print("symbolize: %s does not exist" % elf, file=sys.stderr)
        return 1
    text = sys.stdin.buffer.read().decode("ascii", errors="replace")
    sys.stdout.write(annotate(elf, text.replace("\r\n", "\n")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
