#!/usr/bin/env python3
"""Boot the test image under QEMU and pass on its verdict: each check that
failed prints a FAILED line, and the image ends with 'done: P passed, F failed'.

  checks_image_test.py LUBENCH_CHECKS_ELF"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import qemu  # noqa: E402
from check import as_text  # noqa: E402
from image_test import guest_errors  # noqa: E402


def main():
    with qemu.Board(sys.argv[1], icount=True, log_errors=True) as board:
        finished = board.wait_for(lambda d: re.search(rb"done: \d+ passed, \d+ failed\n", d), 120)
        output = as_text(board.output())
        board.stop()
        log = "\n".join(guest_errors(board.error_log()))
    print(output)
    if not finished:
        print("the test image did not finish within 120 s (a VFP instruction before enable_fpu "
              "would reboot it silently)")
        return 1
    if log:
        print("QEMU logged guest errors:\n" + log[:1000])
        return 1
    m = re.search(r"done: (\d+) passed, (\d+) failed", output)
    return 0 if int(m.group(2)) == 0 and int(m.group(1)) > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
