#!/usr/bin/env python3
"""Stand-ins for the three web applications and the backend, in one process.

Listens on every address of the test namespace: HTTPS on 443 and 8443, plain HTTP on 80.
The Host header picks the application. Every request and every page report is appended
to JSON-lines files in the state directory, which the scenarios read.

Static pages: <state>/pages/<host>/ (placed by a scenario at run time), then
tests/e2e/pages/<host>/, then tests/e2e/pages/_any/. Shared scripts live under /__e2e/.

Dynamic routes on every host:
  POST /__report          a page reports what it observed (appended to reports.jsonl)
  GET  /__command         long poll: the next script the top-level page should run
  POST /__control         a scenario asks for a special answer to a later request
Backend routes (backend host only):
  GET  /auth/v1/authorize, POST /auth/v1/token?grant_type=pkce,
  GET|POST /functions/v1/outreach-google,
  GET  /storage/v1/object/public/desktop-releases/Zanvo/<file>
"""
import argparse
import base64
import hashlib
import json
import os
import queue
import re
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(os.path.dirname(HERE), "pages")

CHALLENGE_RE = re.compile(r"^[A-Za-z0-9_-]{43}$")
STATE_RE = re.compile(r"^[0-9a-f]{32}$")
VERIFIER_RE = re.compile(r"^[0-9a-f]{64}$")

MIME = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css",
    ".json": "application/json",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
    ".gz": "application/gzip",
    ".sig": "text/plain",
}


def challenge_of(verifier: str) -> str:
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class State:
    def __init__(self, state_dir, hosts, anon_key):
        self.dir = state_dir
        self.hosts = hosts
        self.anon_key = anon_key
        self.lock = threading.Lock()
        self.seq = 0
        self.codes = {}        # authorization code -> what the start carried
        self.commands = queue.Queue()
        self.controls = []     # special answers, consumed in order
        self.files = {
            name: open(os.path.join(state_dir, name + ".jsonl"), "a", buffering=1)
            for name in ("requests", "reports", "backend")
        }

    def record(self, name, entry):
        with self.lock:
            self.seq += 1
            entry = dict(entry, seq=self.seq, time=time.time())
            self.files[name].write(json.dumps(entry, sort_keys=True) + "\n")
        return entry

    def take_control(self, host, path):
        with self.lock:
            for control in self.controls:
                if control.get("host", host) == host and path.startswith(control["path"]):
                    control["times"] -= 1
                    if control["times"] <= 0:
                        self.controls.remove(control)
                    return control
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZanvoStandIn/1"
    state: State = None  # set by main()

    def log_message(self, fmt, *args):  # quiet: everything goes to the JSON-lines files
        pass

    # ---- helpers ----
    @property
    def host(self):
        return (self.headers.get("Host") or "").lower().split(":", 1)[0]

    @property
    def scheme(self):
        return "https" if getattr(self.server, "tls", False) else "http"

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", ctype="text/plain; charset=utf-8", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        if status not in (204, 304):
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Content-Length", "0")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if status not in (204, 304) and self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send(status, json.dumps(value), "application/json")

    def redirect(self, location):
        self.send(302, "", headers={"Location": location})

    def log_request_entry(self, body):
        parsed = urllib.parse.urlsplit(self.path)
        self.state.record("requests", {
            "scheme": self.scheme, "port": self.server.server_address[1], "host": self.host,
            "method": self.command, "path": parsed.path, "query": parsed.query,
            "user_agent": self.headers.get("User-Agent", ""),
            "body": body.decode("utf-8", "replace")[:4000],
            "client": self.client_address[0] if self.client_address else "",
        })

    # ---- dispatch ----
    def do_GET(self):
        self.handle_any(b"")

    def do_HEAD(self):
        self.handle_any(b"")

    def do_POST(self):
        self.handle_any(self.body())

    def do_OPTIONS(self):
        self.send(204, headers={"Access-Control-Allow-Origin": "*",
                                "Access-Control-Allow-Headers": "*",
                                "Access-Control-Allow-Methods": "GET, POST"})

    def handle_any(self, body):
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        if path not in ("/__command",):
            self.log_request_entry(body)
        control = None if path.startswith("/__") else self.state.take_control(self.host, path)
        if control:
            return self.answer_control(control)
        try:
            if path == "/__report":
                return self.handle_report(body)
            if path == "/__command":
                return self.handle_command()
            if path == "/__control":
                return self.handle_control(body)
            if path.startswith("/__e2e/"):
                return self.serve_file(os.path.join(PAGES, "_common"), path[len("/__e2e/"):])
            if self.host == self.state.hosts["backend"]:
                return self.handle_backend(parsed, body)
            return self.serve_page(path)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer_control(self, control):
        if control.get("stall"):
            # A download that starts and then stops: the head and a few bytes of a long
            # body, then nothing for `stall` seconds.
            self.send_response(200)
            self.send_header("Content-Type", "application/gzip")
            self.send_header("Content-Length", str(10 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b"\x1f\x8b" + b"\0" * 1022)
            self.wfile.flush()
            time.sleep(control["stall"])
            self.close_connection = True
            return None
        if control.get("delay"):
            time.sleep(control["delay"])
        if control.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return None
        return self.send(control.get("status", 200), control.get("body", ""),
                         control.get("type", "application/json"), headers=control.get("headers"))

    # ---- page reports and the command channel ----
    def handle_report(self, body):
        try:
            report = json.loads(body or b"{}")
        except ValueError:
            report = {"kind": "unreadable", "raw": body.decode("utf-8", "replace")}
        report["_host"] = self.host
        report["_scheme"] = self.scheme
        report["_port"] = self.server.server_address[1]
        self.state.record("reports", report)
        self.send(204, headers={"Access-Control-Allow-Origin": "*"})

    def handle_command(self):
        try:
            command = self.state.commands.get(timeout=15)
        except queue.Empty:
            return self.send(204)
        self.send_json(200, command)

    def handle_control(self, body):
        request = json.loads(body or b"{}")
        if "command" in request:
            # A command sent again because nobody acknowledged it yet is queued only once.
            with self.state.commands.mutex:
                queued = [c.get("id") for c in self.state.commands.queue]
            if request["command"].get("id") not in queued:
                self.state.commands.put(request["command"])
        if "answer" in request:
            answer = dict(request["answer"])
            answer.setdefault("times", 1)
            with self.state.lock:
                self.state.controls.append(answer)
        if request.get("clear_answers"):
            with self.state.lock:
                self.state.controls.clear()
        if request.get("clear_commands"):
            while not self.state.commands.empty():
                self.state.commands.get_nowait()
        self.send(204)

    # ---- static pages ----
    def serve_page(self, path):
        roots = [os.path.join(self.state.dir, "pages", self.host),
                 os.path.join(PAGES, self.host),
                 os.path.join(PAGES, "_any")]
        rel = path.lstrip("/")
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        for root in roots:
            if self.serve_file(root, rel, missing_ok=True):
                return None
        # Any other path of a first-party application shows its generic page, as a
        # single-page application would: the page reports where it is.
        for root in roots:
            if self.serve_file(root, "index.html", missing_ok=True):
                return None
        return self.send(404, "not found")

    def serve_file(self, root, rel, missing_ok=False):
        full = os.path.realpath(os.path.join(root, urllib.parse.unquote(rel)))
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            if missing_ok:
                return False
            self.send(404, "not found")
            return False
        with open(full, "rb") as f:
            data = f.read()
        self.send(200, data, MIME.get(os.path.splitext(full)[1], "application/octet-stream"))
        return True

    # ---- backend ----
    def handle_backend(self, parsed, body):
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        first = {k: v[0] for k, v in query.items()}
        path = parsed.path
        if path == "/auth/v1/authorize" and self.command == "GET":
            return self.authorize(first)
        if path == "/auth/v1/token" and self.command == "POST":
            return self.token(first, body)
        if path == "/functions/v1/outreach-google" and self.command == "GET":
            return self.outreach_start(first, parsed.query)
        if path == "/functions/v1/outreach-google" and self.command == "POST":
            return self.outreach_redeem(body)
        prefix = "/storage/v1/object/public/desktop-releases/Zanvo/"
        if path.startswith(prefix) and self.command in ("GET", "HEAD"):
            name = path[len(prefix):]
            releases = os.path.join(self.state.dir, "releases")
            if name == "latest.json" and not os.path.isfile(os.path.join(releases, name)):
                self.state.record("backend", {"op": "manifest", "status": 204})
                return self.send(204)
            self.state.record("backend", {"op": "release-file", "name": name})
            return self.serve_file(releases, name)
        return self.send_json(404, {"error": "not found"})

    def new_code(self, entry):
        code = "c0de-" + secrets.token_hex(12)
        with self.state.lock:
            self.state.codes[code] = entry
        return code

    def authorize(self, q):
        problems = []
        if not CHALLENGE_RE.match(q.get("code_challenge", "")):
            problems.append("code_challenge")
        if q.get("code_challenge_method") != "s256":
            problems.append("code_challenge_method")
        redirect_to = q.get("redirect_to", "")
        if not redirect_to.startswith("https://"):
            problems.append("redirect_to")
        entry = {"op": "authorize", "query": q, "problems": problems}
        if problems:
            self.state.record("backend", entry)
            return self.send_json(400, {"error": "bad request", "problems": problems})
        code = self.new_code({"challenge": q["code_challenge"], "kind": "oauth"})
        entry["code"] = code
        self.state.record("backend", entry)
        sep = "&" if "?" in redirect_to else "?"
        return self.redirect(redirect_to + sep + "code=" + code)

    def check_headers(self):
        problems = []
        if self.headers.get("apikey") != self.state.anon_key:
            problems.append("apikey")
        if self.headers.get("Authorization") != "Bearer " + self.state.anon_key:
            problems.append("authorization")
        if (self.headers.get("Content-Type") or "").split(";")[0].strip() != "application/json":
            problems.append("content-type")
        return problems

    def token(self, q, body):
        problems = self.check_headers()
        if q.get("grant_type") != "pkce":
            problems.append("grant_type")
        try:
            request = json.loads(body)
        except ValueError:
            request = {}
            problems.append("body")
        code = request.get("auth_code", "")
        verifier = request.get("code_verifier", "")
        with self.state.lock:
            known = self.state.codes.pop(code, None)
        if not known or known["kind"] != "oauth":
            problems.append("auth_code")
        elif challenge_of(verifier) != known["challenge"]:
            problems.append("code_verifier")
        entry = {"op": "token", "problems": problems, "code": code, "verifier": verifier,
                 "raw_body": body.decode("utf-8", "replace"),
                 "body_keys": list(request.keys()) if isinstance(request, dict) else None}
        if problems:
            self.state.record("backend", entry)
            return self.send_json(400 if "apikey" not in problems else 401,
                                  {"error": "invalid_grant", "problems": problems})
        answer = {"access_token": "at-" + secrets.token_hex(16),
                  "refresh_token": "rt-" + secrets.token_hex(8),
                  "token_type": "bearer", "expires_in": 3600,
                  "expires_at": int(time.time()) + 3600,
                  "user": {"id": "00000000-0000-4000-8000-000000000001"}}
        entry["answer"] = answer
        self.state.record("backend", entry)
        return self.send_json(200, answer)

    def outreach_start(self, q, raw_query):
        if "start" not in q:
            return self.send_json(400, {"error": "no start"})
        problems = []
        if not q.get("desktop"):
            problems.append("desktop")
        if not STATE_RE.match(q.get("ds", "")):
            problems.append("ds")
        if not CHALLENGE_RE.match(q.get("dc", "")):
            problems.append("dc")
        entry = {"op": "outreach-start", "query": q, "raw_query": raw_query, "problems": problems}
        if problems:
            self.state.record("backend", entry)
            return self.send_json(400, {"error": "bad request", "problems": problems})
        code = self.new_code({"challenge": q["dc"], "kind": "outreach"})
        entry["code"] = code
        self.state.record("backend", entry)
        back = urllib.parse.urlencode({"app": q["desktop"], "ds": q["ds"], "code": code})
        return self.redirect("https://%s/desktop-return.html?%s" % (self.state.hosts["app"], back))

    def outreach_redeem(self, body):
        problems = self.check_headers()
        try:
            request = json.loads(body)
        except ValueError:
            request = {}
            problems.append("body")
        if request.get("action") != "desktop_redeem":
            problems.append("action")
        code = request.get("code", "")
        verifier = request.get("verifier", "")
        with self.state.lock:
            known = self.state.codes.pop(code, None)
        if not known or known["kind"] != "outreach":
            problems.append("code")
        elif challenge_of(verifier) != known["challenge"]:
            problems.append("verifier")
        entry = {"op": "outreach-redeem", "problems": problems, "code": code,
                 "verifier": verifier, "raw_body": body.decode("utf-8", "replace")}
        self.state.record("backend", entry)
        if problems:
            return self.send_json(400, {"error": "invalid", "problems": problems})
        return self.send_json(200, {"path": "/outreach?connected=1"})


def serve(address, port, tls_context, state):
    handler = type("BoundHandler", (Handler,), {"state": state})
    server = ThreadingHTTPServer((address, port), handler)
    server.daemon_threads = True
    server.tls = tls_context is not None
    if tls_context is not None:
        server.socket = tls_context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--hosts", required=True, help="JSON: role -> host name")
    parser.add_argument("--anon-key-file", required=True)
    parser.add_argument("--address", default="0.0.0.0")
    args = parser.parse_args()

    with open(args.anon_key_file) as f:
        anon_key = f.read().strip()
    os.makedirs(os.path.join(args.state, "pages"), exist_ok=True)
    os.makedirs(os.path.join(args.state, "releases"), exist_ok=True)
    state = State(args.state, json.loads(args.hosts), anon_key)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    serve(args.address, 443, context, state)
    serve(args.address, 8443, context, state)
    serve(args.address, 80, None, state)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
