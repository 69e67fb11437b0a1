"""A tiny check list for the emulator tests: each failed check is printed
with what was found, and the script exits 1 if any failed."""

import sys


def as_text(data):
    """Bytes an image sent (or a log holding them) as text to judge and
    show: what is not UTF-8 stays visible as escapes (\\xff), never an
    error."""
    return data.decode("utf-8", errors="backslashreplace")


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, ok, what, found=None):
        if ok:
            print("ok     " + what)
        else:
            self.failed += 1
            print("FAILED " + what + ("" if found is None else "  (found: %s)" % (found,)))
        return ok

    def exit(self):
        sys.exit(1 if self.failed else 0)
