"""The world one scenario runs in, set up inside a private mount + network namespace.

Must run as root inside `unshare --mount --net` (run.py takes care of that). It brings up
loopback, maps the test host names in a private /etc/hosts, makes a test certificate
authority and adds it to a private copy of the system CA bundle, puts a private /tmp in
place, and starts the stand-in servers, Xvfb with a window manager, a session bus with a
recording notification service, and a HOME/XDG tree whose default browser records
what it is given and whose handler for the program's scheme is the shell under test.
"""
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request

from . import waiting

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDINS = os.path.join(E2E_DIR, "standins")
SYSTEM_PYTHON = "/usr/bin/python3"  # carries the GObject bindings
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

ROLE_ADDRESSES = {"app": "127.0.0.2", "crm": "127.0.0.3", "agency": "127.0.0.4",
                  "backend": "127.0.0.5"}
LOOKALIKE_ADDRESS = "127.0.0.6"
# An address of the namespace's own where nothing listens (the stand-ins take IPv4 only): a
# host mapped to it refuses connections. Not ::1, which the resolver turns into 127.0.0.1 for
# an IPv4 lookup.
UNSERVED_ADDRESS = "2001:db8::1"
DEFAULT_HOSTS = {"app": "app.zanvo.test", "crm": "crm.zanvo.test",
                 "agency": "agency.zanvo.test", "backend": "backend.zanvo.test"}


def read_build_settings(build_dir):
    """Host names and the anonymous key from the build's generated settings header."""
    path = os.path.join(build_dir, "generated", "zanvo", "build_settings.h")
    values = {}
    try:
        with open(path) as f:
            for name, value in re.findall(r'k(\w+)\s*=\s*"([^"]*)"', f.read()):
                values[name] = value
    except OSError:
        pass
    hosts = {
        "app": values.get("AppHost", DEFAULT_HOSTS["app"]),
        "crm": values.get("CrmHost", DEFAULT_HOSTS["crm"]),
        "agency": values.get("AgencyHost", DEFAULT_HOSTS["agency"]),
        "backend": values.get("BackendHost", DEFAULT_HOSTS["backend"]),
    }
    return hosts, values.get("BackendAnonKey", "")


def lookalike_hosts(hosts):
    app = hosts["app"]
    base = app.split(".", 1)[1] if "." in app else app
    return ["evil-" + app, "sub." + app, app + ".evil", "evil." + base]


def run(cmd, **kwargs):
    done = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd[:3]), done.returncode,
                                                   done.stderr.strip()[-800:]))
    return done


class Environment:
    def __init__(self, root, build_dir, binary=None, log=print, window_manager=True,
                 host_display=None):
        self.root = os.path.abspath(root)
        self.build_dir = os.path.abspath(build_dir)
        self.binary = os.path.abspath(binary) if binary else None
        self.log = log
        self.window_manager = window_manager
        self.hosts, self.anon_key = read_build_settings(self.build_dir)
        self.lookalikes = lookalike_hosts(self.hosts)
        self.processes = []  # (name, Popen), stopped in reverse order
        self.state = os.path.join(self.root, "state")
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.cache_home = os.path.join(self.home, ".cache")
        self.runtime_dir = "/tmp/xdg-runtime"
        self.certs = os.path.join(self.root, "certs")
        self.cafile = os.path.join(self.certs, "ca.pem")
        self.display = None
        self.bus_address = None
        # A display of the user's (the demo): reached through its socket in /tmp/.X11-unix.
        self.host_display = host_display
        self.xauthority = None
        self.extra_env = {}  # what a scenario adds to the environment of later processes

    # ------------------------------------------------------------------ set-up
    def start(self):
        if self.root == "/tmp":
            raise RuntimeError("the run directory cannot be /tmp itself, which each scenario "
                               "replaces with a private one")
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        for d in (self.state, self.home, self.config_home, self.data_home, self.cache_home,
                  self.certs, os.path.join(self.root, "tmp"), os.path.join(self.root, "logs")):
            os.makedirs(d, exist_ok=True)
        self.setup_network()
        self.setup_private_tmp()
        self.setup_certificates()
        self.start_standins()
        self.start_display()
        self.start_bus()
        self.setup_desktop()
        return self

    def setup_network(self):
        run(["ip", "link", "set", "lo", "up"])
        for address in list(ROLE_ADDRESSES.values()) + [LOOKALIKE_ADDRESS]:
            subprocess.run(["ip", "addr", "add", address + "/8", "dev", "lo"],
                           capture_output=True)
        run(["ip", "-6", "addr", "add", UNSERVED_ADDRESS + "/128", "dev", "lo", "nodad"])
        self.host_addresses = {}
        for role, address in ROLE_ADDRESSES.items():
            self.host_addresses[self.hosts[role]] = address
        for host in self.lookalikes:
            self.host_addresses[host] = LOOKALIKE_ADDRESS
        hosts_file = os.path.join(self.root, "hosts")
        self.write_hosts()
        run(["mount", "--bind", hosts_file, "/etc/hosts"])
        # Names in no hosts file are asked of a name server on the loopback, where none
        # listens: they do not resolve, and no query leaves the namespace.
        resolv_file = os.path.join(self.root, "resolv.conf")
        with open(resolv_file, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        run(["mount", "--bind", resolv_file, "/etc/resolv.conf"])

    def write_hosts(self):
        lines = ["127.0.0.1 localhost", "::1 localhost"]
        lines += ["%s %s" % (address, name) for name, address in self.host_addresses.items()]
        # Written in place: /etc/hosts is bound to this very file.
        with open(os.path.join(self.root, "hosts"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def made_up_domain(self):
        """Under it, hosts that a scenario makes up: an outside page may use any number of
        names (the test certificate covers them all)."""
        app = self.hosts["app"]
        return "made-up." + (app.split(".", 1)[1] if "." in app else app)

    def made_up_hosts(self, count):
        """`count` new host names, each mapped to the look-alike stand-ins' address."""
        names = ["h%d.%s" % (i, self.made_up_domain()) for i in range(count)]
        self.host_addresses.update((name, LOOKALIKE_ADDRESS) for name in names)
        self.write_hosts()
        return names

    def map_host(self, name, address=None):
        """Maps `name` to `address` in /etc/hosts from now on, or to nothing (None), so that it
        does not resolve. A shell started earlier may have the old address cached."""
        if address is None:
            self.host_addresses.pop(name, None)
        else:
            self.host_addresses[name] = address
        self.write_hosts()

    def setup_private_tmp(self):
        private = os.path.join(self.root, "tmp")
        os.chmod(private, 0o1777)
        kept_x11 = os.path.join(self.root, "x11-unix")
        if self.host_display:
            os.makedirs(kept_x11, exist_ok=True)
            run(["mount", "--bind", "/tmp/.X11-unix", kept_x11])
            cookie = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
            if os.path.isfile(cookie):
                self.xauthority = os.path.join(self.root, "xauthority")
                shutil.copy(cookie, self.xauthority)
        # What the run needs from under /tmp (a checkout or a build there) would vanish behind
        # the private /tmp: the private one gets the same paths, with those folders bound onto
        # them.
        kept = self.paths_under_tmp()
        for path in kept:
            inner = os.path.join(private, os.path.relpath(path, "/tmp"))
            os.makedirs(inner, exist_ok=True)
            run(["mount", "--rbind", path, inner])
        run(["mount", "--rbind" if kept else "--bind", private, "/tmp"])
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        if self.host_display:
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            run(["mount", "--bind", kept_x11, "/tmp/.X11-unix"])

    def paths_under_tmp(self):
        """The folders under /tmp that the run reads or writes (checkout, build, binary, run
        folder), without those that lie inside another of them."""
        wanted = [os.path.dirname(os.path.dirname(E2E_DIR)), self.build_dir, self.root]
        if self.binary:
            wanted.append(os.path.dirname(self.binary))
        kept = []
        for path in sorted({os.path.abspath(p) for p in wanted}):
            inside_kept = any(path == k or path.startswith(k + "/") for k in kept)
            if path.startswith("/tmp/") and not inside_kept:
                kept.append(path)
        return kept

    def all_names(self):
        return list(self.hosts.values()) + self.lookalikes

    def setup_certificates(self):
        c = self.certs
        ca_key, ca_pem = os.path.join(c, "ca.key"), self.cafile
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
             "-out", ca_pem, "-days", "2", "-subj", "/CN=Zanvo e2e test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        key, csr, pem = (os.path.join(c, n) for n in ("server.key", "server.csr", "server.pem"))
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
             "-subj", "/CN=" + self.hosts["app"]])
        ext = os.path.join(c, "server.ext")
        with open(ext, "w") as f:
            names = self.all_names() + ["*." + self.made_up_domain()]
            f.write("subjectAltName=" + ",".join("DNS:" + n for n in names) + "\n")
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
            f.write("keyUsage=digitalSignature,keyEncipherment\n")
        run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
             "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext])
        bundle = os.path.join(c, "ca-certificates.crt")
        with open(bundle, "w") as out:
            with open(SYSTEM_BUNDLE) as system:
                out.write(system.read())
            with open(ca_pem) as ours:
                out.write("\n" + ours.read())
        run(["mount", "--bind", bundle, SYSTEM_BUNDLE])

    def spawn(self, name, cmd, env=None, ready_line=None, timeout=30):
        out = open(os.path.join(self.root, "logs", name + ".out"), "w")
        err = open(os.path.join(self.root, "logs", name + ".err"), "w")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE if ready_line else out, stderr=err,
                                env=env or self.child_env(), stdin=subprocess.DEVNULL)
        self.processes.append((name, proc))
        if ready_line:
            deadline = time.time() + timeout
            line = ""
            while time.time() < deadline:
                line = proc.stdout.readline()
                if not line:
                    break
                if line.decode().strip().startswith(ready_line):
                    return proc, line.decode().strip()
            raise RuntimeError("%s did not start (see logs/%s.err): %r" % (name, name, line))
        return proc, None

    def start_standins(self):
        key_file = os.path.join(self.root, "anon-key")
        with open(key_file, "w") as f:
            f.write(self.anon_key)
        os.chmod(key_file, 0o600)
        self.spawn("standins", [sys.executable, "-u", os.path.join(STANDINS, "server.py"),
                                "--state", self.state,
                                "--cert", os.path.join(self.certs, "server.pem"),
                                "--key", os.path.join(self.certs, "server.key"),
                                "--hosts", json.dumps(self.hosts),
                                "--anon-key-file", key_file],
                   env=dict(os.environ), ready_line="ready")

    def start_display(self):
        if self.host_display:
            self.display = self.host_display
            return
        read_fd, write_fd = os.pipe()
        err = open(os.path.join(self.root, "logs", "xvfb.err"), "w")
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=err, stderr=err,
                                stdin=subprocess.DEVNULL)
        os.close(write_fd)
        self.processes.append(("xvfb", proc))
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (see logs/xvfb.err)")
        self.display = ":" + number.decode()
        if self.window_manager and shutil.which("openbox"):
            self.spawn("openbox", ["openbox", "--sm-disable"], env=self.child_env())
            waiting.until(self.window_manager_ready, 20, "the window manager to start")

    def window_manager_ready(self):
        done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                              env=self.child_env(), capture_output=True, text=True)
        return "window id" in done.stdout

    def start_bus(self):
        proc, line = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork",
                                         "--print-address=1", "--address=unix:path=/tmp/e2e-bus"],
                                env=self.child_env(), ready_line="unix:")
        self.bus_address = line
        self.spawn("notifications", [SYSTEM_PYTHON, "-u",
                                     os.path.join(STANDINS, "notifications.py"),
                                     os.path.join(self.state, "notifications.jsonl")],
                   env=self.child_env(), ready_line="ready")

    def setup_desktop(self):
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        browser = os.path.join(self.root, "recording-browser")
        with open(browser, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n"
                    % (SYSTEM_PYTHON, os.path.join(STANDINS, "browser.py")))
        os.chmod(browser, 0o755)
        schemes = ["http", "https", "mailto", "tel", "sms"]
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording Browser\n"
                    "Exec=%s %%u\nNoDisplay=true\nMimeType=%s\n"
                    % (browser, "".join("x-scheme-handler/%s;" % s for s in schemes)))
        defaults = ["[Default Applications]"]
        defaults += ["x-scheme-handler/%s=e2e-browser.desktop" % s for s in schemes]
        if self.binary:
            self.register_shell(apps)
            defaults.append("x-scheme-handler/zanvoai=%s" % self.shell_desktop_name)
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("\n".join(defaults) + "\n")
        self.set_browser(follow_sign_in=True)

    shell_desktop_name = "ai.zanvo.desktop.desktop"

    def register_shell(self, apps):
        """Declares the shell as the handler of its URL scheme for this HOME."""
        installer = os.path.join(os.path.dirname(E2E_DIR), "..", "scripts",
                                 "install-desktop-entry.sh")
        installer = os.path.normpath(installer)
        if os.path.isfile(installer):
            done = subprocess.run(["bash", installer, self.binary], env=self.child_env(),
                                  capture_output=True, text=True)
            found = [n for n in os.listdir(apps)
                     if n.endswith(".desktop") and n != "e2e-browser.desktop"]
            if done.returncode == 0 and found:
                self.shell_desktop_name = found[0]
                return
            self.log("install-desktop-entry.sh did not register the shell (%s); "
                     "writing the entry here" % done.stderr.strip()[-300:])
        with open(os.path.join(apps, self.shell_desktop_name), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Zanvo\nExec=%s %%u\n"
                    "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/zanvoai;\n"
                    % self.binary)

    def set_browser(self, **settings):
        config = {"follow_sign_in": True, "backend_host": self.hosts["backend"],
                  "app_host": self.hosts["app"], "cafile": self.cafile}
        config.update(settings)
        with open(os.path.join(self.state, "browser.json"), "w") as f:
            json.dump(config, f)

    def child_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "USER": "root", "LOGNAME": "root",
            "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "GIO_USE_VFS": "local",
            "ZANVO_E2E_STATE": self.state,
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(self.extra_env)
        return env

    # ------------------------------------------------------------------ tear-down
    def stop(self):
        for name, proc in reversed(self.processes):
            if proc.poll() is None:
                proc.terminate()
        for name, proc in reversed(self.processes):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.processes.clear()

    # ------------------------------------------------------------------ talking to the stand-ins
    def https(self, url, data=None, headers=None, timeout=20):
        """One request to a stand-in, trusting the test CA. Returns (status, headers, body)."""
        context = ssl.create_default_context(cafile=self.cafile)
        request = urllib.request.Request(url, data=data, headers=headers or {})
        try:
            with urllib.request.urlopen(request, context=context, timeout=timeout) as answer:
                return answer.status, dict(answer.headers), answer.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def control(self, **request):
        status, _, _ = self.https("https://%s/__control" % self.hosts["app"],
                                  data=json.dumps(request).encode(),
                                  headers={"Content-Type": "application/json"})
        if status != 204:
            raise RuntimeError("control request refused: %s" % status)
