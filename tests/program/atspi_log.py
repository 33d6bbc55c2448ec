# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the chat window's log the way a screen reader does, over AT-SPI.

Usage: atspi_log.py CHAT_PROGRAM. Exits 0 when the log is found as a text object named
"Conversation" whose text is exactly the log's, 1 when not, 77 when no AT-SPI bus answers."""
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
    expected = "\r\nDefault: a second line"
    if inserted != [expected]:
        return [f"inserted {inserted!r}, expected [{expected!r}]"]
    return []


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
        for problem in problems:
            print(problem)
        print(f"read {shown!r} from a {role} object, line {line!r}")
        return 1 if problems else 0
    finally:
        chat.stdin.close()
        chat.wait(timeout=30)


sys.exit(main())
