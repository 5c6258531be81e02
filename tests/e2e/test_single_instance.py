"""The second launch's own weight, and a single instance that another local user cannot
switch off.

A second launch decides its role before the GUI toolkit and the web engine are loaded: its
mappings, read while it is still writing its hand-over, hold neither. When another local user
holds the stated socket path first (a file, a folder, a link or a listening socket of their
own), the running copy and every later launch meet at the user's private path instead: the
hand-over and a whole browser sign-in still work.
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import threading
import time
import urllib.parse

from harness import waiting

SOCKET = "/tmp/ai_zanvo_desktop_si.sock"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# Libraries of the GUI toolkit, the web engine and the desktop module (with libcurl, libarchive
# and GIO): none may be mapped by a second launch.
HEAVY = ["libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup-3",
         "libzanvo-desktop", "libcurl", "libarchive", "libgio-2.0", "libgobject-2.0",
         "libglib-2.0"]
# Ten arguments of 100 KiB: far more than a socket's buffer, so the second launch is still
# writing (and alive) when the stand-in accepts it.
BIG_ARGUMENT = "a" * 100 * 1024


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def check_a_second_launch_maps_no_toolkit_web_engine_or_network_library(w):
    if os.path.lexists(SOCKET):
        os.unlink(SOCKET)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(SOCKET)  # the stand-in for a running copy, of the same user
    listener.listen(4)
    link = page_link("https://app.zanvo.test/heavy")
    args = [link] + [BIG_ARGUMENT] * 10
    proc = subprocess.Popen([w.env.binary] + args, env=w.env.child_env(), cwd=w.env.home,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    listener.settimeout(30)
    connection, _ = listener.accept()
    pid, uid, _ = struct.unpack("3i", connection.getsockopt(socket.SOL_SOCKET,
                                                            socket.SO_PEERCRED,
                                                            struct.calcsize("3i")))
    assert pid == proc.pid and uid == os.geteuid(), (pid, proc.pid, uid)
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    message = b""
    connection.settimeout(30)
    while True:
        piece = connection.recv(1 << 16)
        if not piece:
            break
        message += piece
    connection.close()
    listener.close()
    _, err = proc.communicate(timeout=30)
    assert proc.returncode == 0, (proc.returncode, err[-500:])
    with open(os.path.join(w.artifacts, "second-launch-maps.txt"), "w") as f:
        f.write(maps)
    mapped = sorted({line.split()[-1] for line in maps.splitlines()
                     if len(line.split()) >= 6 and line.split()[-1].startswith("/")})
    assert any(os.path.basename(p) == os.path.basename(w.env.binary) for p in mapped), mapped
    assert any("libc.so" in p for p in mapped), mapped
    heavy = [p for p in mapped if any(name in p for name in HEAVY)]
    assert heavy == [], "a second launch mapped %s" % heavy
    # The hand-over itself is whole: working directory, then every argument.
    cwd, _, rest = message.partition(b"\0\0")
    assert cwd.decode() == w.env.home
    assert rest.decode().split("\0") == [w.env.binary] + args


# --------------------------------------------------------------- another user holds the path
NOBODY_LISTENER = r"""
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(8)
print("ready", flush=True)
received = 0
while True:
    c, _ = s.accept()
    c.settimeout(5)
    try:
        while True:
            data = c.recv(4096)
            if not data:
                break
            received += len(data)
            print("received", received, flush=True)
    except OSError:
        pass
    c.close()
"""


def hold_as_nobody(kind):
    """Makes the user nobody put `kind` at the stated path; returns a process to end, or None."""
    if kind == "file":
        subprocess.run(NOBODY + ["touch", SOCKET], check=True)
    elif kind == "folder":
        subprocess.run(NOBODY + ["mkdir", "-p", SOCKET + "/inside"], check=True)
    elif kind == "link":
        subprocess.run(NOBODY + ["ln", "-s", "/tmp/nobody-elsewhere", SOCKET], check=True)
    elif kind == "socket":
        proc = subprocess.Popen(NOBODY + ["/usr/bin/python3", "-u", "-c", NOBODY_LISTENER,
                                          SOCKET], stdout=subprocess.PIPE, text=True, cwd="/")
        assert proc.stdout.readline().strip() == "ready"
        return proc
    assert os.lstat(SOCKET).st_uid == 65534, kind
    return None


def clear_stated_path():
    if os.path.isdir(SOCKET) and not os.path.islink(SOCKET):
        shutil.rmtree(SOCKET)
    elif os.path.lexists(SOCKET):
        os.unlink(SOCKET)


def sign_in(w, kind):
    """A whole browser sign-in, started by a page that a second launch brings up: no page
    command is needed, so no page of an earlier copy can be in the way."""
    path = "/sign-in-%s.html" % kind
    w.place_page(w.hosts["app"], path,
                 "<!doctype html><script>setTimeout(function () { location.href = "
                 "'https://%s/auth/v1/authorize?provider=google&redirect_to=' + "
                 "encodeURIComponent('https://%s/home-%s'); }, 0);</script>"
                 % (w.hosts["backend"], w.hosts["app"], kind))
    backend_mark = w.rec["backend"].mark()
    reports_mark = w.rec["reports"].mark()
    status, err = w.run_binary(page_link(w.page_url("app", path)))
    assert status == 0, (kind, status, err)
    target = w.page_url("app", "/home-" + kind)
    load = waiting.until(
        lambda: [r for r in w.reports(reports_mark, kind="load", top=True)
                 if r["href"].startswith(target)], 60,
        "the return target after the sign-in (%s)" % kind)[0]
    [token] = w.backend(backend_mark, op="token")
    assert token["problems"] == [], token
    fragment = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(load["href"]).fragment))
    assert fragment.get("access_token") == token["answer"]["access_token"], load["href"]


# Where the running copy listens when nobody holds the stated path with each kind. This user
# (root here) may remove another user's file or link from /tmp, and then takes the stated path
# over as it does a stale socket; a folder or a live listener it cannot use or remove.
KINDS = [("file", "stated"), ("folder", "private"), ("link", "stated"), ("socket", "private")]


def check_another_user_holding_the_socket_path_does_not_switch_single_instance_off(w):
    private = os.path.join(w.env.runtime_dir, "ai_zanvo_desktop_si.sock")
    for kind, where in KINDS:
        # Closed as a user closes it, so that no page of an earlier copy is left to take the
        # next page command.
        for running in [s for s in w.shells if s.running()]:
            assert running.quit() == 0, kind
        clear_stated_path()
        if os.path.lexists(private):
            os.unlink(private)
        holder = hold_as_nobody(kind)
        try:
            shell = w.start_shell()
            expected = SOCKET if where == "stated" else private
            waiting.until(lambda: os.path.exists(expected)
                          and os.stat(expected).st_uid == os.geteuid(), 10,
                          "the running copy's socket at %s (%s)" % (expected, kind))
            if where == "private":
                assert os.lstat(SOCKET).st_uid == 65534, "%s: nobody's %s was touched" % (kind,
                                                                                           kind)
            mark = w.rec["reports"].mark()
            target = "https://crm.zanvo.test/held-by-" + kind
            status, err = w.run_binary(page_link(target))
            assert status == 0, (kind, status, err)
            load = w.wait_report(mark=mark, kind="load", top=True, what="the link (%s)" % kind)
            assert load["href"] == target, (kind, load["href"])
            assert len([s for s in w.shells if s.running()]) == 1, kind
            sign_in(w, kind)
            assert shell.running() and len(w.visible_windows(shell.pid)) == 1, kind
        finally:
            if holder is not None:
                holder.kill()
                output = holder.communicate()[0]
                # The running copy and the later launches never wrote to nobody's listener.
                assert "received" not in output, output
    w.stop_shells()
    clear_stated_path()


# ------------------------------------------------------------------ the bounds of a hand-over
TIMED_OUT_LINE = "[Zanvo] hand-over connection closed: the message did not end within 5 s"
TOO_LARGE_LINE = "[Zanvo] hand-over refused: the message is larger than 18886658 bytes"
MiB = 1 << 20


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def settled_rss(pid, seconds=3):
    """The running copy's resident size once it has stopped moving much: the lowest of a few
    samples over `seconds`, in KiB."""
    samples = []
    for _ in range(seconds * 4):
        samples.append(resident_kib(pid))
        time.sleep(0.25)
    return min(samples)


def send_raw(total, piece=MiB):
    """Connects as a same-user peer and writes `total` bytes (no separator in them) until the
    running copy closes the connection; returns how much it took."""
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(SOCKET)
    peer.settimeout(30)
    data = b"x" * piece
    written = 0
    try:
        while written < total:
            written += peer.send(data[:min(piece, total - written)])
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        peer.close()
    return written


def send_whole(message):
    """Writes one whole message as a same-user peer and closes the connection."""
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(SOCKET)
    peer.settimeout(30)
    peer.sendall(message)
    peer.close()


def time_a_launchs_link(w, target, timeout, what):
    """Launches a second copy with a link to `target`; waits until the running copy's page has
    loaded it and returns how long that took from the launch's start."""
    mark = w.rec["reports"].mark()
    started = time.monotonic()
    status, err = w.run_binary(page_link(target))
    assert status == 0, (status, err)
    load = w.wait_report(mark=mark, kind="load", top=True, timeout=timeout, what=what)
    took = time.monotonic() - started
    assert load["href"] == target, load["href"]
    return took


def check_a_silent_peer_does_not_lose_a_later_launchs_link(w):
    shell = w.shell()
    holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    holder.connect(SOCKET)  # connects and says nothing
    try:
        took = time_a_launchs_link(w, "https://crm.zanvo.test/after-a-silent-peer", timeout=30,
                                   what="the later launch's link")
        shell.wait_stderr(TIMED_OUT_LINE, timeout=5)
        # The running copy closed the silent connection from its end.
        holder.settimeout(10)
        assert holder.recv(1) == b""
        with open(os.path.join(w.artifacts, "silent-peer.txt"), "w") as f:
            f.write("link loaded %.1f s after the second launch started\n" % took)
    finally:
        holder.close()
    assert shell.running()


def check_an_oversize_hand_over_is_refused_and_memory_returns(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/memory"))
    before = settled_rss(shell.pid)
    # One message of 256 MiB: the running copy reads past the cap, then closes.
    taken = send_raw(256 * MiB)
    after_one = settled_rss(shell.pid)
    # A flood of them, one after the other; the running copy serves each in turn.
    flood = [send_raw(20 * MiB) for _ in range(60)]
    after_flood = settled_rss(shell.pid)
    # Whole messages of 16 MiB too: 128 arguments of 128 KiB that are no links.
    for _ in range(20):
        send_whole(b"/w\0\0" + b"\0".join([b"a" * (128 * 1024)] * 128))
    after_whole = settled_rss(shell.pid)
    with open("/proc/%d/status" % shell.pid) as f:
        peak = f.read().split("VmHWM:")[1].split("\n")[0].strip()
    with open(os.path.join(w.artifacts, "memory.txt"), "w") as f:
        f.write("resident KiB: before %d, after one 256 MiB message %d, after 60 more of "
                "20 MiB %d, after 20 whole messages of 16 MiB %d; peak %s\n"
                % (before, after_one, after_flood, after_whole, peak))
    assert taken < 256 * MiB, "the running copy read the whole over-size message"
    assert all(n < 20 * MiB for n in flood), "the running copy read a whole over-size message"
    # Each was cut off (above); the lines that say so are a few a minute, the last of them
    # saying that further ones go without a line.
    waiting.until(lambda: any(l.startswith(TOO_LARGE_LINE + "; further ones too large are "
                                           "closed without a line")
                              for l in shell.diagnostics()), 60,
                  "the refusal lines, up to the one that says further ones go without a line")
    refusals = [l for l in shell.diagnostics() if l.startswith(TOO_LARGE_LINE)]
    assert len(refusals) == 3, refusals
    # Well under the cap of 18 MiB that a kept buffer would hold on to.
    for name, value in [("one message", after_one), ("the flood", after_flood),
                        ("the whole messages", after_whole)]:
        assert value - before < 12 * 1024, "%s left %d KiB more resident (before %d KiB)" % (
            name, value - before, before)
    # The next launch is served as before, and a large real one fits: 15 arguments of 100 KiB.
    mark = w.rec["reports"].mark()
    target = "https://agency.zanvo.test/after-the-flood"
    status, err = w.run_binary(page_link(target), *([BIG_ARGUMENT] * 15))
    assert status == 0, (status, err)
    load = w.wait_report(mark=mark, kind="load", top=True, what="the link after the flood")
    assert load["href"] == target, load["href"]
    assert shell.running()


# ------------------------------------------------------------ connections held open meanwhile
# More than the running copy reads at once (8): the ones past it push the longest waiting out.
HELD = 20
HAND_OVER_LINES = ("[Zanvo] hand-over connection closed", "[Zanvo] hand-over refused")


def hand_over_lines(shell):
    return [l for l in shell.diagnostics() if l.startswith(HAND_OVER_LINES)]


def check_connections_held_open_do_not_delay_a_launchs_link(w):
    """A same-user process holds many connections open, each sending a byte a second (never
    idle, never ending its message). A real launch's link still arrives within the time one
    connection may take, and the lines about the held connections are few."""
    shell = w.shell()
    before = len(hand_over_lines(shell))
    holders = []
    for _ in range(HELD):
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        holder.connect(SOCKET)
        holders.append(holder)
    stop = threading.Event()

    def trickle():
        while not stop.is_set():
            for holder in holders:
                try:
                    holder.send(b"a", socket.MSG_DONTWAIT)
                except OSError:
                    pass  # closed by the running copy
            stop.wait(1)

    trickler = threading.Thread(target=trickle, daemon=True)
    trickler.start()
    try:
        time.sleep(2)  # the held connections are being read by now
        took = time_a_launchs_link(w, "https://crm.zanvo.test/past-held-connections",
                                   timeout=120, what="the link past the held connections")
        with open(os.path.join(w.artifacts, "held-connections.txt"), "w") as f:
            f.write("%d connections held, each sending a byte a second: the link loaded %.1f s "
                    "after the launch started\n" % (HELD, took))
        # Served side by side: within one connection's 5 s (and a margin for the page's load),
        # not after the held ones' 5 s each.
        assert took < 5 + 4, "the link took %.1f s" % took
        # Every held connection is closed by the running copy, within its own 5 s.
        for i, holder in enumerate(holders):
            holder.settimeout(10)
            try:
                while holder.recv(4096):
                    pass
            except ConnectionResetError:
                pass
    finally:
        stop.set()
        trickler.join()
        for holder in holders:
            holder.close()
    # Twenty connections cut off give a few lines: at most three a minute for each way of
    # being cut off (pushed out by newer ones, not ended in time).
    lines = hand_over_lines(shell)[before:]
    with open(os.path.join(w.artifacts, "held-connections.txt"), "a") as f:
        f.write("".join(l + "\n" for l in lines))
    assert 1 <= len(lines) <= 6, lines
    assert any("further ones" in l and "without a line" in l for l in lines), lines
    assert shell.running()
