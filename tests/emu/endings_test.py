"""How runs end, as the runner tells them (tests/firmware/endings.cpp):
firmware tests that expect a reset, a fault, a panic or output, and fail
with what was expected and what came; a hang that says where the core is;
a reset that boots the image again under NAME-run; NAME-run-icount's exact
clock."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check import Checks  # noqa: E402
from user_firmware_test import on_terminal  # noqa: E402

FAIL = r"firmware test: FAIL: "
PASS = r"firmware test: PASS: "
# (test, passes, what its log shows, in order)
ENDINGS = [
    ("ending_reboot", False,
     [r"^rebooting$", "^" + FAIL + r"the board reset before main returned; last line 'rebooting'$"]),
    ("ending_reboot_expected", True,
     [r"^rebooting$", "^" + PASS + r"the board reset, as expected; last line 'rebooting'$"]),
    ("ending_spin", False,
     ["^" + FAIL + r"no end within 3 s: core at 0x[0-9a-f]{8} in spin_in_callback \(endings\.cpp:\d+\), "
      r"in an interrupt handler \(IRQ\), not asleep \(spinning\)$"]),
    ("ending_asleep", False,
     ["^" + FAIL + r"no end within 3 s: core at 0x[0-9a-f]{8} in irq_wait \(irq\.cpp:\d+\), asleep in WFI$"]),
    # The call chain after the line, named by the runner: the writer, its
    # caller, main, in that order; from a handler, down to the callback.
    ("ending_null_write_expected", True,
     [r"^FAULT: null pointer write at (0x[0-9a-f]{8}), DFAR 0x00000000.*\n  #0 \1\n  #1 0x[0-9a-f]{8}\n",
      r"^firmware test: the call chain, named:\n"
      r"  #0 0x[0-9a-f]{8} write_null \(endings\.cpp:\d+\)\n"
      r"  #1 0x[0-9a-f]{8} store_reading \(endings\.cpp:\d+\)\n"
      r"  #2 0x[0-9a-f]{8} main \(endings\.cpp:\d+\)\n",
      "^" + PASS + r"fault, as expected: FAULT: null pointer write at "]),
    ("ending_handler_null_write", True,
     [r"^firmware test: the call chain, named:\n"
      r"  #0 0x[0-9a-f]{8} write_null \(endings\.cpp:\d+\)\n"
      r"  #1 0x[0-9a-f]{8} store_reading \(endings\.cpp:\d+\)\n"
      r"  #2 0x[0-9a-f]{8} write_in_callback \(endings\.cpp:\d+\)\n",
      "^" + PASS + r"fault, as expected: FAULT: null pointer write at .*, in an interrupt handler$"]),
    ("ending_null_write_other_fault", False,
     ["^" + FAIL + r"expected a fault with a line matching '\^FAULT: data abort'; came: fault \(status 139\): "
      r"FAULT: null pointer write at "]),
    # The user function that called at() (which is inlined in it), then main.
    ("ending_throw_at_expected", True,
     [r"^firmware test: the call chain, named:\n  #0 0x[0-9a-f]{8} [^\n]*\n"
      r"  #1 0x[0-9a-f]{8} pick_reading\(std::vector<int, std::allocator<int> >&, int\) \(endings\.cpp:\d+\); "
      r"inlining std::vector<int, std::allocator<int> >::at\(unsigned int\)[^\n]*\n"
      r"  #2 0x[0-9a-f]{8} main \(endings\.cpp:\d+\)\n",
      "^" + PASS + r"panic, as expected: PANIC: uncaught std::out_of_range: "]),
    ("ending_echo_one_line", True, [r"^hello\necho: HELLO\n" + PASS]),
    ("ending_echo_two_lines", True, [r"^first\necho: FIRST\nsecond\necho: SECOND\n" + PASS]),
    ("ending_echo_other_output", False,
     ["^" + FAIL + r"expected main to return 0 with output matching '\^echo: GOODBYE\$'; came: main returned 0, "
      r"no output matching; last line 'echo: HELLO'$"]),
]


def firmware_tests(ctest, build, check):
    for name, passes, shows in ENDINGS:
        done = subprocess.run([ctest, "--test-dir", build, "-R", "^%s$" % name, "-V"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        log = re.sub(r"^\d+: ", "", done.stdout + done.stderr, flags=re.M)
        verdict = "100% tests passed" if passes else "0% tests passed, 1 tests failed out of 1"
        check(verdict in log and (done.returncode == 0) == passes,
              "%s: the test %s" % (name, "passes" if passes else "fails"), log[-600:])
        at, found = 0, True
        for pattern in shows:
            m = re.compile(pattern, re.M).search(log, at)
            found = found and m is not None
            at = m.end() if m else at
        check(found, "%s: the log shows, in order: %s" % (name, " / ".join(shows)), log[-600:])


RUNNER = os.path.join(HERE, "..", "..", "tools", "qemu.py")
SYMBOLIZE = os.path.join(HERE, "..", "..", "tools", "symbolize.py")


def symbolize_log(build, check):
    """A serial log as a board's terminal shows it (CR LF), through
    tools/symbolize.py: each chain line with its name, the FAULT line
    followed by its address's, every other line as it was."""
    path = os.path.join(build, "ending_null_write.elf")
    run = subprocess.run([sys.executable, RUNNER, "test", path], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=120)
    log = b"".join(l + b"\r\n" for l in run.stdout.splitlines() if not l.startswith(b"firmware test:"))
    done = subprocess.run([sys.executable, SYMBOLIZE, path], input=log, capture_output=True, timeout=120)
    text = done.stdout.decode(errors="replace")
    check(done.returncode == 0 and re.fullmatch(
        r"storing\nFAULT: null pointer write at (0x[0-9a-f]{8}), [^\n]*\n"
        r"  \1 is write_null \(endings\.cpp:\d+\)\n"
        r"  #0 \1 write_null \(endings\.cpp:\d+\)\n"
        r"  #1 0x[0-9a-f]{8} store_reading \(endings\.cpp:\d+\)\n"
        r"  #2 0x[0-9a-f]{8} main \(endings\.cpp:\d+\)\n"
        r"(  #\d+ 0x[0-9a-f]{8} [^\n]+\n)*", text) is not None,
          "symbolize.py names the FAULT line's address and each of the chain's", text[-600:])


def run_targets(cmake, build, check):
    """NAME-run boots the image again after a reset and says so; Ctrl-A X
    quits. NAME-run-icount measures a sleep_for(2 s) on the instruction
    clock: 2,000,000 us, to within the 2 us of reading the clock."""
    run = [cmake, "--build", build, "--target"]
    shown, status = on_terminal(run + ["ending_reboot-run"],
                                [(b"boots again\r\nrebooting\r\n", b"\x01x")], timeout=90)
    text = shown.replace(b"\r", b"")
    again = text.find(b"run: the board reset; the image boots again\n")
    check(again > 0 and b"rebooting\n" in text[:again] and b"rebooting\n" in text[again:]
          and b"run: quit" in text,
          "ending_reboot-run: the reset said, the image booted again, Ctrl-A X quits", shown[-400:])
    shown, status = on_terminal(run + ["ending_sleep_2s-run-icount"], [], timeout=120)
    m = re.search(rb"slept (\d+) us", shown)
    check(m is not None and abs(int(m.group(1)) - 2_000_000) <= 2 and status == 0,
          "ending_sleep_2s-run-icount: slept 2,000,000 us (+-2)", shown[-300:])


def main():
    check = Checks()
    if sys.argv[1] == "firmware-tests":
        firmware_tests(sys.argv[2], sys.argv[3], check)
        symbolize_log(sys.argv[3], check)
    elif sys.argv[1] == "run-targets":
        run_targets(sys.argv[2], sys.argv[3], check)
    check.exit()


if __name__ == "__main__":
    main()
