# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds a conversation with the program on a Wayland compositor, through AT-SPI alone: types
the name and port into the setup window's boxes, presses Serve, talks with a bare TCP peer and
reads the chat window's log as a screen reader would.

Usage: wayland_chat.py PROGRAM. Exits 0 when every step shows what a person would see, 1 when
not, 77 when no AT-SPI bus answers."""
import os
import socket
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)


class Failure(Exception):
    pass


def wait_for(what, probe, seconds=20):
    """Polls probe until it returns something other than None or False."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # an object that went away while it was being read
            found = None
        if found is not None and found is not False:
            return found
        time.sleep(0.1)
    raise Failure(f"no {what} within {seconds} s")


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        if candidate is not None and candidate.name.lower() == "tandavox":
            return candidate
    return None


def find(root, name, roles):
    for node in walk(root):
        if node.name == name and node.getRoleName() in roles:
            return node
    return None


def frame(app, title):
    """The shown top-level window with this title."""
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title and \
                window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


TEXT_ROLES = ("text", "entry", "terminal", "paragraph")


def type_into(window, name, text):
    box = wait_for(f"box {name!r}", lambda: find(window, name, TEXT_ROLES))
    box.queryEditableText().setTextContents(text)
    wait_for(f"{text!r} in {name!r}", lambda: box.queryText().getText(0, -1) == text)


def press(window, name):
    button = wait_for(f"button {name!r}", lambda: find(window, name, ("push button",)))
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def log_of(app):
    log = wait_for("log named Conversation", lambda: find(app, "Conversation", TEXT_ROLES))
    return lambda: log.queryText().getText(0, -1)


def received(peer, expected):
    """Reads from the peer until exactly the expected bytes have come."""
    data = b""
    peer.settimeout(20)
    while len(data) < len(expected):
        chunk = peer.recv(4096)
        if not chunk:
            break
        data += chunk
    if data != expected:
        raise Failure(f"the peer received {data!r}, expected {expected!r}")


def conversation(program_output):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]

    app = wait_for("application named Tandavox on the accessibility bus", application)
    setup = wait_for("shown setup window", lambda: frame(app, "Tandavox"))
    type_into(setup, "Enter name:", "Red")
    type_into(setup, "Port:", str(port))
    press(setup, "Serve")

    log = log_of(app)
    expected = f"\r\n[#] Listening on port {port}."
    wait_for(f"log {expected!r}", lambda: log() == expected)
    print(f"served on port {port} from the setup window")

    with socket.create_connection(("127.0.0.1", port), timeout=20) as peer:
        received(peer, b"NRed")
        expected += "\r\n[#] Connected!"
        wait_for(f"log {expected!r}", lambda: log() == expected)
        peer.sendall(b"NBlue")
        chat = wait_for("chat window captioned 'Blue - Tandavox'",
                        lambda: frame(app, "Blue - Tandavox"))
        # Apart from the name by more than the quiet moment that joins deliveries.
        time.sleep(0.5)
        peer.sendall("Shi Red, from <b>Weston</b> ✓".encode())
        expected += "\r\nBlue: hi Red, from <b>Weston</b> ✓"
        wait_for(f"log {expected!r}", lambda: log() == expected)

        type_into(chat, "Message", "hello Blue")
        press(chat, "send")
        received(peer, b"Shello Blue")
        expected += "\r\nRed: hello Blue"
        wait_for(f"log {expected!r}", lambda: log() == expected)
    print(f"the log reads {log()!r}")


def main():
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="wayland")
    program = subprocess.Popen([sys.argv[1]], env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    try:
        conversation(program)
        if program.poll() is not None:
            raise Failure(f"the program ended with {program.returncode}")
        return 0
    except Failure as failure:
        print(failure)
        return 1
    finally:
        program.terminate()
        try:
            output, _ = program.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            output, _ = program.communicate()
        if output.strip():
            print("the program said:")
            print(output)


sys.exit(main())
