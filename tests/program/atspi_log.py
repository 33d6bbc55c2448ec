# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the chat window's log the way a screen reader does, over AT-SPI.

Usage: atspi_log.py CHAT_PROGRAM. Exits 0 when the log is found as a text object named
"Conversation" whose text is exactly the log's, and when a log of 200 M characters read all at
once and then emptied leaves the program on the bus; 1 when not, 77 when no AT-SPI bus
answers."""
import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

EXPECTED = "\r\n[#] Connected!\r\nDefault: hello <b>there</b>"
SECOND = "\r\nDefault: a second line"
# What the chat program adds on "b": 200 000 lines of 1 000 characters with their CR LF.
BIG_LINE = "\r\n" + "y" * 998
BIG_LINES = 200_000
# The most one accessible reply carries, in characters.
REPLY_BOUND = 1 << 20


def find(node, depth=0):
    """The accessible named Conversation under node, if any."""
    if node is None or depth > 20:
        return None
    if node.name == "Conversation":
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def insertion_problems(chat):
    """Has the peer say one more line and waits for the log to announce it."""
    from gi.repository import GLib

    inserted = []

    def on_insert(event):
        if event.source is not None and event.source.name == "Conversation":
            inserted.append(event.any_data)
            pyatspi.Registry.stop()

    def ask_for_a_line():
        chat.stdin.write("\n")
        chat.stdin.flush()
        return False

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    GLib.timeout_add(200, ask_for_a_line)
    GLib.timeout_add_seconds(15, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    if inserted != [SECOND]:
        return [f"inserted {inserted!r}, expected [{SECOND!r}]"]
    return []


def wait_for(chat, word):
    """Reads the chat program's output until it prints word."""
    line = chat.stdout.readline().strip()
    while line and line != word:
        line = chat.stdout.readline().strip()
    return line == word


def still_there(name):
    """Whether the chat program is still an application on the accessibility bus."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and application.name == name:
            return True
    return False


def big_log_problems(chat, log, name):
    """Reads all of a 200 M character log at once, then has it emptied: the reader is given a
    bounded start of it, and the program stays on the bus and answers."""
    from gi.repository import GLib

    chat.stdin.write("b")
    chat.stdin.flush()
    if not wait_for(chat, "big"):
        return ["the chat program did not add the big log"]
    problems = []
    small = len(EXPECTED) + len(SECOND)
    size = small + BIG_LINES * len(BIG_LINE)
    text = log.queryText()
    try:
        shown = text.getText(0, -1)
    except Exception as error:  # the bus dropping the program shows as an error here
        return [f"getText(0, -1) of {size} characters failed: {error}"]
    expected = (EXPECTED + SECOND + BIG_LINE * (REPLY_BOUND // len(BIG_LINE) + 1))[:REPLY_BOUND]
    if shown != expected:
        problems.append(f"getText(0, -1) gave {len(shown)} characters, not the first "
                        f"{REPLY_BOUND} of the log")
    if not still_there(name):
        return problems + ["the program is gone from the bus after getText(0, -1)"]
    if text.characterCount != size:
        problems.append(f"{text.characterCount} characters, expected {size}")
    line, start, end = text.getTextAtOffset(size - 3, pyatspi.TEXT_BOUNDARY_LINE_START)
    # The row that shows the end, of the last line's 998 y's.
    if not line or line.strip("y") or len(line) > 998 or end != size:
        problems.append(f"the last line is {line[:20]!r}... from {start} to {end}")

    changes = []

    def on_change(event):
        if event.source is not None and event.source.name == "Conversation":
            changes.append((event.type, len(event.any_data or "")))

    def empty_the_log():
        chat.stdin.write("e")
        chat.stdin.flush()
        return False

    def stop_when_emptied():
        if text.characterCount == 0:
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_change, "object:text-changed")
    GLib.timeout_add(100, empty_the_log)
    GLib.timeout_add(200, stop_when_emptied)
    GLib.timeout_add_seconds(20, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_change, "object:text-changed")
    if text.characterCount != 0:
        problems.append(f"{text.characterCount} characters after emptying")
    told = [change for change in changes if change[1] > 0]
    if told:
        problems.append(f"emptying told text: {told!r}")
    if not still_there(name):
        problems.append("the program is gone from the bus after emptying")
    print(f"read {len(shown)} of {size} characters at once; emptying told {changes!r}")
    return problems


def main():
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    chat = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=environment, text=True)
    try:
        if chat.stdout.readline().strip() != "ready":
            print("the chat program did not show the peer's line")
            return 1
        name = os.path.basename(sys.argv[1])
        log = None
        deadline = time.monotonic() + 20
        while log is None and time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                application = desktop.getChildAtIndex(i)
                if application is not None and application.name == name:
                    log = find(application)
            if log is None:
                time.sleep(0.2)
        if log is None:
            print("no object named Conversation")
            return 1
        role = log.getRoleName()
        text = log.queryText()
        shown = text.getText(0, -1)
        problems = []
        if role not in ("text", "entry", "terminal", "paragraph"):
            problems.append(f"role is {role!r}, not a text role")
        if shown != EXPECTED:
            problems.append(f"text is {shown!r}, expected {EXPECTED!r}")
        if text.characterCount != len(EXPECTED):
            problems.append(f"{text.characterCount} characters, expected {len(EXPECTED)}")
        if text.caretOffset != len(EXPECTED):
            problems.append(f"caret at {text.caretOffset}, expected at the end")
        line, start, end = text.getTextAtOffset(len(EXPECTED) - 3, pyatspi.TEXT_BOUNDARY_LINE_START)
        if "Default: hello <b>there</b>" not in line:
            problems.append(f"the last line reads {line!r}")
        problems += insertion_problems(chat)
        problems += big_log_problems(chat, log, name)
        for problem in problems:
            print(problem)
        print(f"read {shown!r} from a {role} object, line {line!r}")
        return 1 if problems else 0
    finally:
        chat.stdin.close()
        chat.wait(timeout=30)


sys.exit(main())
