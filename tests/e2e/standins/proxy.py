"""An HTTP proxy stand-in: tunnels CONNECT requests and records each one.

    proxy.py --listen 127.0.0.1:3128 --source 127.0.0.8 --record <file.jsonl>

Prints "ready" once it listens. Every tunnel is opened from the address `--source`, so the
servers behind it can tell a request that came through the proxy from one that did not.
Each CONNECT is recorded as {"kind": "connect", "target": "host:port", "time": ...}; a
request of any other method is answered 405 and recorded as {"kind": "refused", ...}.
With --require-auth, a CONNECT without a Proxy-Authorization header is answered 407 (a Basic
challenge of the proxy's own) and recorded as {"kind": "challenged", ...}.
"""
import argparse
import json
import socket
import threading
import time

lock = threading.Lock()


def record(path, entry):
    entry["time"] = time.time()
    with lock, open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, args):
    try:
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            piece = client.recv(4096)
            if not piece:
                return
            head += piece
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        method, target = (request_line.split(" ") + ["", ""])[:2]
        if method != "CONNECT":
            record(args.record, {"kind": "refused", "line": request_line})
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        if args.require_auth and b"\r\nproxy-authorization:" not in head.lower():
            record(args.record, {"kind": "challenged", "target": target})
            client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                           b"Proxy-Authenticate: Basic realm=\"office proxy\"\r\n"
                           b"Content-Length: 0\r\n\r\n")
            return
        host, _, port = target.rpartition(":")
        upstream = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        upstream.bind((args.source, 0))
        upstream.connect((socket.gethostbyname(host), int(port)))
        record(args.record, {"kind": "connect", "target": target})
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        rest = head.split(b"\r\n\r\n", 1)[1]
        if rest:
            upstream.sendall(rest)
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
        pump(client, upstream)
    except OSError as e:
        record(args.record, {"kind": "error", "error": str(e)})
        try:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--require-auth", action="store_true")
    args = parser.parse_args()
    host, port = args.listen.rsplit(":", 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(64)
    print("ready", flush=True)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, args), daemon=True).start()


if __name__ == "__main__":
    main()
