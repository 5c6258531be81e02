"""The window's size, position and maximized state survive from one run to the next.

Observed from outside: the window-state file the shell writes when its window closes,
and the window as the X server and the window manager see it in the next run.
"""
import json
import os
import re
import subprocess
import time

from harness import waiting

MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
           "decorated", "fullscreen"]


def read_state(w):
    with open(w.window_state_file()) as f:
        text = f.read()
    return text, json.loads(text)


def wm_state(w, wid):
    return w.xprop(wid, "_NET_WM_STATE")


def close_and_read(w, shell):
    status = shell.quit()
    assert status == 0, "closing the window ended the program with %s" % status
    return read_state(w)


def check_first_run_writes_the_state_file_when_the_window_closes(w):
    shell = w.start_shell()
    geometry = w.geometry(shell.window())
    text, state = close_and_read(w, shell)
    assert list(state) == ["main"], state
    assert list(state["main"]) == MEMBERS, list(state["main"])
    # Indented by two spaces per level, no line feed after the closing brace.
    assert text.startswith('{\n  "main": {\n    "width": '), text[:40]
    assert not text.endswith("\n")
    main = state["main"]
    assert (main["width"], main["height"]) == (geometry["width"], geometry["height"]), (main, geometry)
    assert (main["maximized"], main["visible"], main["decorated"], main["fullscreen"]) == (
        False, True, True, False), main


def check_next_run_restores_a_changed_size_and_position(w):
    shell = w.start_shell()
    wid = shell.window()
    w.xdotool("windowsize", wid, "1100", "700")
    w.xdotool("windowmove", wid, "150", "120")
    waiting.until(lambda: (w.geometry(wid)["width"], w.geometry(wid)["height"]) == (1100, 700),
                  30, "the window to take its new size")
    _, moved = close_and_read(w, shell)
    assert (moved["main"]["width"], moved["main"]["height"]) == (1100, 700), moved

    shell = w.start_shell()
    geometry = w.geometry(shell.window())
    assert (geometry["width"], geometry["height"]) == (1100, 700), geometry
    _, again = close_and_read(w, shell)
    # Untouched in between: the restored window is saved exactly where it was put back
    # (a window left where it was created, centred, would be saved elsewhere).
    placed = lambda s: {k: s["main"][k] for k in ("width", "height", "x", "y", "maximized")}
    assert placed(again) == placed(moved), (again, moved)
    assert (moved["main"]["x"], moved["main"]["y"]) != (
        (1920 - moved["main"]["width"]) // 2, (1080 - moved["main"]["height"]) // 2)


def check_a_maximized_window_comes_back_maximized(w):
    shell = w.start_shell()
    wid = shell.window()
    before = w.geometry(wid)
    # As the window manager's maximize button does.
    subprocess.run(["wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz"],
                   env=w.env.child_env(), check=True, timeout=30)
    waiting.until(lambda: "MAXIMIZED_HORZ" in wm_state(w, wid), 30, "the window to maximize")
    _, state = close_and_read(w, shell)
    main = state["main"]
    assert main["maximized"] is True, main
    # The size from before the maximization is kept.
    assert (main["width"], main["height"]) == (before["width"], before["height"]), (main, before)

    shell = w.start_shell()
    wid = shell.window()
    waiting.until(lambda: re.search("MAXIMIZED_VERT", wm_state(w, wid)) and
                  "MAXIMIZED_HORZ" in wm_state(w, wid), 30, "the restored window to be maximized")
    shell.quit()


def check_the_window_is_first_shown_where_it_was_saved(w):
    """The saved place is applied before the window is shown: the first geometry the X
    server reports for the window manager's frame of the window is the saved one."""
    if os.path.exists(w.window_state_file()):
        os.remove(w.window_state_file())  # a fresh start, not the maximized one from before
    shell = w.start_shell()
    wid = shell.window()
    w.xdotool("windowsize", wid, "1100", "720")
    w.xdotool("windowmove", wid, "210", "90")
    waiting.until(lambda: (w.geometry(wid)["width"], w.geometry(wid)["height"]) == (1100, 720),
                  30, "the window to take its new size")
    _, saved = close_and_read(w, shell)
    main = saved["main"]

    log_path = w.env.root + "/logs/root-events.txt"
    monitor = subprocess.Popen(["xev", "-root", "-event", "substructure"],
                               stdout=open(log_path, "w"), env=w.env.child_env())
    try:
        shell = w.start_shell()
        wid = shell.window()
        frame = frame_of(w, wid)
        first = waiting.until(lambda: first_geometry(log_path, frame), 30,
                              "the first geometry of the window's frame")
    finally:
        monitor.kill()
        monitor.wait()
    assert first[:2] == (main["x"], main["y"]), (first, main)
    shell.quit()


def frame_of(w, wid):
    """The window manager's frame around the client window: its top-level ancestor."""
    current = int(wid)
    while True:
        out = subprocess.run(["xwininfo", "-tree", "-id", str(current)], env=w.env.child_env(),
                             capture_output=True, text=True, check=True).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", out)
        if not parent or parent.group(1) == root.group(1):
            return current
        current = int(parent.group(1), 16)


def first_geometry(log_path, frame):
    """(x, y, width, height) of the first CreateNotify or ConfigureNotify for `frame` that
    gives it a size (the window manager makes its frames 1 by 1 before it places them)."""
    with open(log_path, errors="replace") as f:
        text = f.read()
    for block in text.split("\n\n"):
        if not block.startswith(("CreateNotify", "ConfigureNotify")):
            continue
        at = re.search(r", window (0x[0-9a-f]+), \((-?\d+),(-?\d+)\), width (\d+), height (\d+)",
                       block)
        if not at or int(at.group(1), 16) != frame:
            continue
        geometry = tuple(int(v) for v in at.groups()[1:])
        if geometry[2] > 1 and geometry[3] > 1:
            return geometry
    return None


# Each is no saved state: the shell starts without waiting on it and opens at its defined size.
# The FIFO comes first: a start-up that waits on it fails here before the link to /dev/zero.
NOT_A_STATE_FILE = ["fifo", "link to /dev/zero", "padded past 1 MiB", "folder"]


def check_a_state_file_that_is_no_small_regular_file_is_no_saved_state(w):
    path = w.window_state_file()
    # A valid state that would show if it were read: 1000 by 650.
    valid = ('{"main": {"width": 1000, "height": 650, "x": 40, "y": 30, "prev_x": 0, '
             '"prev_y": 0, "maximized": false, "visible": true, "decorated": true, '
             '"fullscreen": false}}')
    for kind in NOT_A_STATE_FILE:
        if os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        elif os.path.lexists(path):
            os.remove(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "link to /dev/zero":
            os.symlink("/dev/zero", path)
        elif kind == "padded past 1 MiB":
            with open(path, "w") as f:
                f.write(valid + " " * (1 << 20))
        else:
            os.mkdir(path)
        shell = w.start_shell(timeout=30)
        geometry = w.geometry(shell.window())
        assert (geometry["width"], geometry["height"]) != (1000, 650), (kind, geometry)
        if kind == "folder":
            # Nothing can replace a folder: the exit is as quiet as the start.
            assert shell.quit() == 0, kind
            assert os.path.isdir(path), kind
            os.rmdir(path)
            continue
        # The next exit replaces it with a state file of the usual form.
        _, state = close_and_read(w, shell)
        assert not os.path.islink(path) and list(state) == ["main"], (kind, state)


# Saved numbers the window system cannot take: each is no saved size (or no position), so the
# window opens at its defined size and the toolkit has nothing to warn about.
OUT_OF_RANGE = [
    # (width, height, x, y, prev_x, prev_y, maximized)
    (65536, 700, 40, 30, 0, 0, False),        # wider than 32767
    (3000000000, 700, 40, 30, 0, 0, False),   # a negative int to the toolkit
    (900, 4294967295, 40, 30, 0, 0, False),
    (900, 700, 40, 30, 2000000000, -2000000000, True),  # maximized, put back far away
]
TOOLKIT_COMPLAINTS = ("Gdk-WARNING", "Gdk-CRITICAL", "Gtk-WARNING", "Gtk-CRITICAL")


def check_saved_numbers_the_toolkit_cannot_take_are_not_applied(w):
    path = w.window_state_file()
    for width, height, x, y, prev_x, prev_y, maximized in OUT_OF_RANGE:
        w.stop_shells()
        case = (width, height, x, y, prev_x, prev_y, maximized)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(json.dumps({"main": {
                "width": width, "height": height, "x": x, "y": y, "prev_x": prev_x,
                "prev_y": prev_y, "maximized": maximized, "visible": True, "decorated": True,
                "fullscreen": False}}))
        shell = w.start_shell(timeout=30)
        wid = shell.window()
        geometry = w.geometry(wid)
        if maximized:
            waiting.until(lambda: "MAXIMIZED_HORZ" in wm_state(w, wid), 30,
                          "the window to be maximized (%r)" % (case,))
        else:
            # The defined size, the saved place.
            assert (geometry["width"], geometry["height"]) == (1320, 860), (case, geometry)
        time.sleep(1)
        complaints = [l for l in shell.stderr_lines() if any(c in l for c in TOOLKIT_COMPLAINTS)]
        assert complaints == [], (case, complaints)
        # The next exit saves what the window really had.
        _, state = close_and_read(w, shell)
        if not maximized:
            assert (state["main"]["width"], state["main"]["height"]) == (1320, 860), (case, state)
