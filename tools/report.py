"""The benchmark's serial report: when it is complete, and whether it says
what the image must say.

The report is six lines, each ending in a bare line feed:
  100 spaces
  x:
  192 fields of "% 2.2f " (the solution; each prints as " 1.00 ")
  start time: N
  end time: N
  difference: N     (end - start, in microseconds of the system timer; more
                     than 0, as the counter never wraps within a run)"""

import re

PREAMBLE = b" " * 100
VALUES = 192
EXPECTED_VALUE = "1.00"
CHECKED = ("100-space preamble, %d values each %s, three times with difference = end - start > 0"
           % (VALUES, EXPECTED_VALUE))
NUMBER = re.compile(rb"-?\d+\Z")
PRINTED = re.compile(r"-?\d+\.\d\d\Z")  # one value as "% 2.2f" prints it, without the padding
TIME_LINES = (b"start time: ", b"end time: ", b"difference: ")


def complete(data):
    """The last line, the difference, has arrived with its line feed."""
    return re.search(rb"difference: [^\n]*\n", data) is not None


def field(value):
    """The bytes "% 2.2f " gives for a value printed as `value`."""
    return (value if value.startswith("-") else " " + value) + " "


class Verdict:
    """What a report says and what is wrong with it.

    values: the solution as printed ("1.00", ...), in index order.
    start, end, difference: the three times, or None where unreadable.
    problems: sentences, first fault first; [] when the report is right."""

    def __init__(self, data):
        self.values = []
        self.start = self.end = self.difference = None
        self.problems = []
        self._read(data)

    @property
    def ok(self):
        return not self.problems

    def _read(self, data):
        say = self.problems.append
        if b"\r" in data:
            say("byte %d is a carriage return; lines end in a bare line feed" % data.index(b"\r"))
            data = data.replace(b"\r", b"")  # said once; read the rest as lines
        if not data.endswith(b"\n"):
            say("the report does not end with a line feed")
        lines = data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        if len(lines) != 6:
            say("the report has %d lines, not 6" % len(lines))
        lines += [None] * (6 - len(lines))
        preamble, title, values, *times = lines[:6]

        if preamble != PREAMBLE:
            if preamble is not None and preamble.strip(b" ") == b"":
                say("line 1 is %d spaces, not 100" % len(preamble))
            else:
                say("line 1 is not 100 spaces: %s" % _show(preamble))
        if title != b"x:":
            say("line 2 is not 'x:': %s" % _show(title))
        self._read_values(values)
        self._read_times(times)

    def _read_values(self, line):
        say = self.problems.append
        if line is None:
            say("the value line is missing")
            return
        text = line.decode("ascii", errors="replace")
        self.values = text.split()
        if "".join(field(v) for v in self.values) != text:
            say("the value line is not fields of '%% 2.2f ' (a space or '-', the digits, a space): %s"
                % _show(line))
        if len(self.values) != VALUES:
            say("the value line holds %d values, not %d" % (len(self.values), VALUES))
        wrong = next((i for i, v in enumerate(self.values) if v != EXPECTED_VALUE), None)
        if wrong is not None:
            v = self.values[wrong]
            shape = "" if PRINTED.match(v) else " (not a number as '%% 2.2f' prints one)"
            say("x[%d] prints as %s, not %s%s" % (wrong, v, EXPECTED_VALUE, shape))

    def _read_times(self, lines):
        say = self.problems.append
        numbers = []
        for n, (line, label) in enumerate(zip(lines, TIME_LINES), start=4):
            if (line is None or not line.startswith(label)
                    or not NUMBER.match(line[len(label):])):
                say("line %d is not '%sN': %s" % (n, label.decode(), _show(line)))
                numbers.append(None)
            else:
                numbers.append(int(line[len(label):]))
        self.start, self.end, self.difference = numbers
        if None in numbers:
            return
        # The counter is 64 bits at one tick per microsecond: it wraps only
        # after about 584,000 years, so within a run the end is above the
        # start, and a solve takes at least a tick.
        if self.end < self.start:
            say("end time %d is below start time %d: the 64-bit microsecond counter cannot wrap in a run"
                % (self.end, self.start))
        if self.difference != self.end - self.start:
            say("difference %d is not end %d - start %d = %d"
                % (self.difference, self.end, self.start, self.end - self.start))
        if self.difference == 0:
            say("difference 0: the solve took no time, so the timer was not running")


def _show(line):
    """A line for a message: short, quoted, every byte that is not printable
    ASCII escaped, and visibly absent when missing."""
    if line is None:
        return "(missing)"
    return repr(line[:60])[1:] + ("..." if len(line) > 60 else "")

