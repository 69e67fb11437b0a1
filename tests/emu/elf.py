"""Symbols, sections and segments of an ARM ELF file, read with binutils."""

import re
import subprocess

PREFIX = "arm-none-eabi-"


def tool(name, *args):
    return subprocess.run([PREFIX + name, *args], check=True, capture_output=True,
                          text=True).stdout


def symbols(path):
    """name -> (address, size, type letter) of every symbol nm lists."""
    table = {}
    for line in tool("nm", "-S", path).splitlines():
        parts = line.split()
        if len(parts) == 4:
            addr, size, kind, name = parts
            table[name] = (int(addr, 16), int(size, 16), kind)
        elif len(parts) == 3:
            addr, kind, name = parts
            table[name] = (int(addr, 16), 0, kind)
        elif len(parts) == 2:
            kind, name = parts
            table[name] = (None, 0, kind)
    return table


def address(path, name):
    return symbols(path)[name][0]


def loads(path):
    """The PT_LOAD program headers as dicts: offset, vaddr, paddr, filesz, memsz, flags."""
    out = []
    for line in tool("readelf", "-lW", path).splitlines():
        f = line.split()
        if f and f[0] == "LOAD":
            out.append({"offset": int(f[1], 16), "vaddr": int(f[2], 16), "paddr": int(f[3], 16),
                        "filesz": int(f[4], 16), "memsz": int(f[5], 16),
                        "flags": "".join(f[6:-1])})
    return out


def header(path):
    """readelf -h as a dict of field -> value text."""
    fields = {}
    for line in tool("readelf", "-hW", path).splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            fields[k.strip()] = v.strip()
    return fields


def sections(path):
    """name -> (address, size) of each section."""
    out = {}
    for line in tool("readelf", "-SW", path).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            out[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return out


def disassembly(path):
    """function name -> list of (mnemonic, operands) in address order."""
    funcs, current = {}, None
    for line in tool("objdump", "-d", "--no-show-raw-insn", path).splitlines():
        m = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if m:
            current = funcs.setdefault(m.group(1), [])
            continue
        m = re.match(r"\s+[0-9a-f]+:\s+(\S+)\s*(.*)", line)
        if m and current is not None:
            current.append((m.group(1), m.group(2)))
    return funcs
