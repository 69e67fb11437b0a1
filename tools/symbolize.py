"""Name the code addresses of a firmware image's serial log: each address
of a FAULT or PANIC line, and of the call chain after it, gets the function
and the source file and line it lies in, from the image's symbols and line
table (arm-none-eabi-addr2line).

  symbolize.py IMAGE.elf < log        the log again, each such line followed
                                      by its addresses' names

The same names appear in the runner's verdicts (tools/qemu.py)."""

import os
import re
import subprocess
import sys

ADDR2LINE = "arm-none-eabi-addr2line"
ADDRESS = re.compile(r"\b0x[0-9a-f]{8}\b")
# The lines whose addresses are code: a report, and the chain after it.
REPORT = re.compile(r"^(FAULT|PANIC): |^  from 0x[0-9a-f]{8}")


def names(elf, addresses):
    """'function (file:line)' for each address, in order; '??' for an
    address the image's symbols do not cover. The file is its base name.
    An address in code inlined into another function is named by the
    function the code was written in."""
    if not addresses:
        return []
    try:
        done = subprocess.run([ADDR2LINE, "-f", "-C", "-e", elf] + ["0x%x" % a for a in addresses],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return ["??"] * len(addresses)
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != 2 * len(addresses):
        return ["??"] * len(addresses)
    out = []
    for function, place in zip(lines[0::2], lines[1::2]):
        place = re.sub(r" \(discriminator \d+\)$", "", place)
        path, _, line = place.rpartition(":")
        if function == "??":
            out.append("??")
        elif path in ("", "??") or line in ("", "?", "0"):
            out.append(function)
        else:
            out.append("%s (%s:%s)" % (function, os.path.basename(path), line))
    return out


def name(elf, address):
    return names(elf, [address])[0]


def code_addresses(line):
    """The code addresses of a report line or a chain line: a chain line's
    one address; of a report, the address after 'at' and after 'LR'."""
    if line.startswith("  from "):
        return [int(a, 16) for a in ADDRESS.findall(line)[:1]]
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
        if line.startswith("  from ") and named:
            out.append("%s %s" % (line, named[0]))
            continue
        out.append(line)
        for a, n in zip(addresses, named):
            out.append("  0x%08x is %s" % (a, n))
    return "\n".join(out) + ("\n" if text.endswith("\n") else "")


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
