"""The benchmark's serial report: when it is complete, and what is wrong with it."""

import re

PREAMBLE = b" " * 100 + b"\n"
VALUES = 192
FIELD = rb"[ -]\d+\.\d\d "  # "% 2.2f " of one value
REPORT = re.compile(
    re.escape(PREAMBLE) + rb"x:\n((?:" + FIELD + rb"){%d})\n" % VALUES
    + rb"start time: (\d+)\nend time: (\d+)\ndifference: (-?\d+)\n\Z")


def complete(data):
    """The last line, the difference, has arrived with its line feed."""
    return re.search(rb"difference: [^\n]*\n", data) is not None


def problems(data):
    """What is wrong with a report, as sentences; [] when it is well formed."""
    found = []
    if b"\r" in data:
        found.append("the report contains a carriage return")
    if not data.startswith(PREAMBLE):
        found.append("the report does not begin with 100 spaces and a line feed")
    m = REPORT.match(data)
    if not m:
        found.append("the report does not have the expected lines: "
                     "x:, 192 values, start time, end time, difference")
        return found
    start, end, diff = (int(m.group(i)) for i in (2, 3, 4))
    if diff != (end - start) % 2**64:
        found.append("difference %d is not end %d - start %d" % (diff, end, start))
    return found


def timings(data):
    """(start, end, difference) in microseconds from a well-formed report."""
    m = REPORT.match(data)
    return tuple(int(m.group(i)) for i in (2, 3, 4))
