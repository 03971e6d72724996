#!/usr/bin/python3
"""A scripted HTTP(S) peer for tests: the League client, the live-data
server or the panel server, chosen by --kind.

Startup: prints one JSON line on stdout, {"port": P, "control": C, "token": T}
(or {"error": "..."} and exits 1), then serves until stdin closes, so the
peer dies with the test that started it.

The control port (plain HTTP on 127.0.0.1) takes POST / with a JSON command
{"cmd": ...} and answers JSON:
  answer   {method, path, answer}            script an answer
  fault    {method, path, kind, answer, times}
  requests {}                                -> {"requests": [...]}
  clear    {requests?, scripts?, faults?}    each defaults to true
  refuse / serve {}                          stop / start listening
  restart  {token?}                          new port and token -> ports
  ports    {}                                -> {"port", "control", "token"}
  stats    {}                                -> {"failed_handshakes": n}
An answer is {status, body_b64, headers, delay_ms}. A recorded request is
{method, target, path, query, version, headers: [[name, value]...],
 body_b64, connection, authorized}; its texts hold one code point per byte
received (latin-1), so they keep the bytes exactly as sent.

Standard library only; run by Debian's /usr/bin/python3. Fakes that need
state of their own can import this module and extend Peer.command and
State.decide. The live-data server's game (its control command `live`) is
described in live.py.

An unscripted answer may carry "late", a function of no arguments: once the
answer's delay is over it is called with the lock held and its answer is
sent instead, so a held call is served late, not only answered late.
"""

import argparse
import base64
import errno
import http
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# A hang ends when the peer stops, or after this long at the latest.
DEFAULT_HANG_SECONDS = 60.0
# A peer never waits longer than this for a client's request bytes, so an
# idle kept-alive connection does not pin a thread forever.
IDLE_SECONDS = 120.0
MAX_LINE = 65536
FAULT_KINDS = ("status_and_body", "hang_before_head", "drop_mid_body", "unauthorized_once")


class State:
    """Everything the control port changes. One lock guards all of it."""

    def __init__(self, kind, token):
        self.lock = threading.Lock()
        self.kind = kind
        self.token = token
        self.requests = []
        self.scripts = {}  # (method, path) -> answer
        self.faults = []  # [{"method", "path", "kind", "answer", "left"}]
        self.next_connection = 1
        self.failed_handshakes = 0
        self.stopping = threading.Event()

    def new_connection(self):
        with self.lock:
            number = self.next_connection
            self.next_connection += 1
            return number

    def record(self, request):
        with self.lock:
            self.requests.append(request)

    def expected_authorization(self):
        raw = ("riot:" + self.token).encode("utf-8")
        return "Basic " + base64.b64encode(raw).decode("ascii")

    def decide(self, request):
        """Returns (what, answer): what is "answer", "hang" or "drop"."""
        with self.lock:
            if self.kind == "league" and not request["authorized"]:
                return "answer", unauthorized_answer()
            for fault in self.faults:
                if matches(fault["method"], fault["path"], request):
                    if fault["left"] > 0:
                        fault["left"] -= 1
                        if fault["left"] == 0:
                            self.faults.remove(fault)
                    return self._fault_action(fault, request)
            return "answer", self._script(request)

    def _fault_action(self, fault, request):
        kind = fault["kind"]
        answer = fault["answer"]
        if kind == "status_and_body":
            return "answer", answer
        if kind == "hang_before_head":
            return "hang", answer
        if kind == "unauthorized_once":
            return "answer", unauthorized_answer()
        # drop_mid_body: the fault's body, else the scripted one.
        scripted = self._script(request)
        dropped = dict(scripted)
        if answer.get("body"):
            dropped = dict(answer)
        if not dropped.get("body"):
            dropped["body"] = b'{"filler":"' + b"x" * 4000 + b'"}'
        return "drop", dropped

    def _script(self, request):
        method, path, target = request["method"], request["path"], request["target"]
        for key in ((method, target), (method, path), ("*", target), ("*", path),
                    (method, "*"), ("*", "*")):
            if key in self.scripts:
                return self.scripts[key]
        return self.unscripted(request)

    def unscripted(self, request):
        """The answer of a request no script names (the lock is held).
        Stateful fakes answer their own routes here."""
        return not_found_answer(self.kind, request["method"], request["path"])

    def command(self, request):
        """Control commands of a stateful fake; None for an unknown one."""
        return None


def matches(method, path, request):
    if method != "*" and method != request["method"]:
        return False
    if path == "*":
        return True
    if "?" in path:
        return path == request["target"]
    return path == request["path"]


def json_answer(status, document, headers=None):
    return {"status": status, "body": json.dumps(document).encode("utf-8"),
            "headers": headers or {}, "delay_ms": 0}


def unauthorized_answer():
    return json_answer(401, {"errorCode": "RPC_ERROR", "httpStatus": 401,
                             "message": "Unauthorized"},
                       {"WWW-Authenticate": 'Basic realm="LeagueClient"'})


def not_found_answer(kind, method, path):
    if kind == "panel":
        return json_answer(404, {"error": "not found"})
    return json_answer(404, {"errorCode": "RESOURCE_NOT_FOUND", "httpStatus": 404,
                             "message": "No handler for %s %s" % (method, path)})


def parse_answer(spec):
    spec = spec or {}
    return {
        "status": int(spec.get("status", 200)),
        "body": base64.b64decode(spec.get("body_b64", "")),
        "headers": {str(k): str(v) for k, v in (spec.get("headers") or {}).items()},
        "delay_ms": int(spec.get("delay_ms", 0)),
    }


class BadRequest(Exception):
    pass


class PeerServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, state, tls):
        self.state = state
        self.tls = tls
        self.closed = threading.Event()
        self.connections_lock = threading.Lock()
        self.connections = set()
        super().__init__(("127.0.0.1", port), PeerHandler)

    def handle_error(self, request, client_address):
        # Clients that vanish mid-request are part of the tests; stay quiet.
        pass

    def start(self):
        thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05},
                                  daemon=True)
        thread.start()

    def close_all(self):
        """Stops listening and cuts every open connection."""
        self.closed.set()
        self.shutdown()
        self.server_close()
        with self.connections_lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                # The plain socket call, below any TLS layer another thread uses.
                socket.socket.shutdown(connection, socket.SHUT_RDWR)
            except OSError:
                pass


class PeerHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.handshake_ok = True
        self.rfile = self.wfile = None
        self.connection_number = self.server.state.new_connection()
        if self.server.tls is not None:
            self.request.settimeout(10)
            try:
                self.request = self.server.tls.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                # The wrapper has closed the connection already.
                self.handshake_ok = False
                with self.server.state.lock:
                    self.server.state.failed_handshakes += 1
                return
        self.request.settimeout(IDLE_SECONDS)
        with self.server.connections_lock:
            self.server.connections.add(self.request)
        super().setup()

    def finish(self):
        if self.wfile is None:
            return
        try:
            super().finish()
        except OSError:
            pass
        with self.server.connections_lock:
            self.server.connections.discard(self.request)
        try:
            self.request.close()
        except OSError:
            pass

    def handle(self):
        if not self.handshake_ok:
            return
        self.close_connection = False
        while not self.close_connection:
            try:
                self.serve_one()
            except (OSError, ssl.SSLError, BadRequest):
                self.close_connection = True

    def log_message(self, format, *args):
        pass

    def read_line(self):
        line = self.rfile.readline(MAX_LINE + 1)
        if len(line) > MAX_LINE:
            raise BadRequest()
        return line

    def serve_one(self):
        line = self.read_line()
        if not line:
            self.close_connection = True
            return
        if line in (b"\r\n", b"\n"):
            return  # a stray empty line between requests is allowed
        parts = line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3 or not parts[0] or not parts[1]:
            self.send_raw(400, b"", {}, close=True)
            return
        method, target, version = parts
        header_lines = []
        while True:
            raw = self.read_line()
            if not raw:
                raise BadRequest()
            if raw in (b"\r\n", b"\n"):
                break
            name, _, value = raw.decode("latin-1").rstrip("\r\n").partition(":")
            header_lines.append([name, value.strip(" \t")])
        lower = {}
        for name, value in header_lines:
            key = name.lower()
            lower[key] = lower[key] + ", " + value if key in lower else value

        if lower.get("expect", "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        body = self.read_body(lower)

        connection_tokens = [t.strip().lower() for t in lower.get("connection", "").split(",")]
        if "close" in connection_tokens or (version == "HTTP/1.0"
                                            and "keep-alive" not in connection_tokens):
            self.close_connection = True

        path, _, query = target.partition("?")
        state = self.server.state
        request = {
            "method": method, "target": target, "path": path, "query": query,
            "version": version, "headers": header_lines,
            "body_b64": base64.b64encode(body).decode("ascii"),
            "connection": self.connection_number,
            "authorized": lower.get("authorization") == state.expected_authorization()
            if state.kind == "league" else True,
        }
        state.record(request)
        what, answer = state.decide(request)

        if what == "hang":
            limit = answer["delay_ms"] / 1000.0 if answer["delay_ms"] > 0 else DEFAULT_HANG_SECONDS
            self.wait(limit)
            self.close_connection = True
            return
        if answer["delay_ms"] > 0:
            self.wait(answer["delay_ms"] / 1000.0)
            if state.stopping.is_set() or self.server.closed.is_set():
                self.close_connection = True
                return
        if "late" in answer:
            with state.lock:
                answer = answer["late"]()
        head_only = method.upper() == "HEAD"
        if what == "drop":
            body = answer["body"]
            self.send_raw(answer["status"], body[:max(1, len(body) // 2)], answer["headers"],
                          content_length=len(body))
            self.close_connection = True
            return
        self.send_raw(answer["status"], b"" if head_only else answer["body"], answer["headers"],
                      content_length=len(answer["body"]))

    def wait(self, seconds):
        """Sleeps until the time is up, the peer stops or this server closes."""
        deadline = seconds
        step = 0.05
        while deadline > 0 and not self.server.closed.is_set():
            if self.server.state.stopping.wait(min(step, deadline)):
                return
            deadline -= step

    def read_body(self, lower):
        if "chunked" in lower.get("transfer-encoding", "").lower():
            body = b""
            while True:
                size_line = self.read_line()
                if not size_line:
                    raise BadRequest()
                try:
                    size = int(size_line.split(b";")[0].strip(), 16)
                except ValueError:
                    raise BadRequest()
                if size == 0:
                    while self.read_line() not in (b"\r\n", b"\n", b""):
                        pass  # trailers
                    return body
                chunk = self.rfile.read(size)
                if len(chunk) != size:
                    raise BadRequest()
                body += chunk
                self.read_line()
        length = lower.get("content-length")
        if length is None:
            return b""
        try:
            count = int(length)
        except ValueError:
            raise BadRequest()
        body = self.rfile.read(count)
        if len(body) != count:
            raise BadRequest()
        return body

    def send_raw(self, status, body, headers, close=False, content_length=None):
        try:
            reason = http.HTTPStatus(status).phrase
        except ValueError:
            reason = "Status"
        names = {name.lower() for name in headers}
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        for name, value in headers.items():
            if name.lower() != "content-length":
                lines.append("%s: %s" % (name, value))
        length = len(body) if content_length is None else content_length
        if length and "content-type" not in names:
            lines.append("Content-Type: application/json")
        if status >= 200 and status not in (204, 304):
            lines.append("Content-Length: %d" % length)
        if close:
            lines.append("Connection: close")
            self.close_connection = True
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        self.wfile.write(head + body)
        self.wfile.flush()


class Peer:
    """The service server (replaced on refuse/serve/restart) and its state."""

    def __init__(self, kind, port, tls, token, bind_wait):
        self.kind = kind
        self.tls = tls
        self.port = port
        self.state = state_class(kind)(kind, token)
        self.server_lock = threading.Lock()
        self.server = None
        # A fixed port may still be held by a peer of another test run on this
        # machine; wait for it a while rather than fail at once.
        deadline = time.monotonic() + bind_wait
        while True:
            try:
                self.listen(port)
                return
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.1)

    def listen(self, port):
        server = PeerServer(port, self.state, self.tls)
        server.start()
        self.server = server
        self.port = server.server_address[1]

    def refuse(self):
        with self.server_lock:
            if self.server is not None:
                self.server.close_all()
                self.server = None

    def serve(self):
        with self.server_lock:
            if self.server is None:
                self.listen(self.port)

    def restart(self, token):
        with self.server_lock:
            old = self.server
            # Bind the new port while the old one is held, so they differ.
            self.listen(0)
            with self.state.lock:
                self.state.token = token or new_token()
            if old is not None:
                old.close_all()

    def command(self, request):
        cmd = request.get("cmd")
        state = self.state
        if cmd == "answer":
            with state.lock:
                state.scripts[(str(request["method"]), str(request["path"]))] = \
                    parse_answer(request.get("answer"))
            return {}
        if cmd == "fault":
            kind = request.get("kind")
            if kind not in FAULT_KINDS:
                raise ValueError("unknown fault kind %r" % kind)
            times = int(request.get("times", 1))
            with state.lock:
                state.faults.append({"method": str(request["method"]),
                                     "path": str(request["path"]), "kind": kind,
                                     "answer": parse_answer(request.get("answer")),
                                     "left": times if times > 0 else -1})
            return {}
        if cmd == "requests":
            with state.lock:
                return {"requests": list(state.requests)}
        if cmd == "clear":
            with state.lock:
                if request.get("requests", True):
                    state.requests = []
                if request.get("scripts", True):
                    state.scripts = {}
                if request.get("faults", True):
                    state.faults = []
            return {}
        if cmd == "refuse":
            self.refuse()
            return {}
        if cmd == "serve":
            self.serve()
            return self.ports()
        if cmd == "restart":
            self.restart(request.get("token"))
            return self.ports()
        if cmd == "ports":
            return self.ports()
        if cmd == "stats":
            with state.lock:
                return {"failed_handshakes": state.failed_handshakes}
        with state.lock:
            answer = state.command(request)
        if answer is not None:
            return answer
        raise ValueError("unknown command %r" % cmd)

    def ports(self):
        with self.state.lock:
            return {"port": self.port, "control": self.control_port, "token": self.state.token}


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        try:
            request = json.loads(self.rfile.read(length) or b"{}")
            answer, status = self.server.peer.command(request), 200
        except Exception as error:  # the test sees the message
            answer, status = {"error": "%s: %s" % (type(error).__name__, error)}, 400
        body = json.dumps(answer).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def state_class(kind):
    """The state of each kind: the League client, the panel and the running
    game keep their own (league.py, panel.py, live.py)."""
    if kind == "live":
        import live
        return live.LiveState
    if kind == "league":
        import league
        return league.LeagueState
    if kind == "panel":
        import panel
        return panel.PanelState
    return State


def new_token():
    return secrets.token_urlsafe(16)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", choices=("league", "live", "panel"), required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--token")
    parser.add_argument("--bind-wait", type=float, default=0.0,
                        help="seconds to wait for a port in use")
    args = parser.parse_args()

    try:
        tls = None
        if args.cert:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(args.cert, args.key)
        token = (args.token or new_token()) if args.kind == "league" else ""
        peer = Peer(args.kind, args.port, tls, token, args.bind_wait)
        control = ThreadingHTTPServer(("127.0.0.1", 0), ControlHandler)
        control.daemon_threads = True
        control.peer = peer
        peer.control_port = control.server_address[1]
        threading.Thread(target=control.serve_forever, daemon=True).start()
    except (OSError, ssl.SSLError) as error:
        print(json.dumps({"error": "%s on port %d: %s" % (args.kind, args.port, error)}),
              flush=True)
        sys.exit(1)

    print(json.dumps(peer.ports()), flush=True)
    # Serve until the test closes our stdin (or dies).
    while sys.stdin.buffer.read(4096):
        pass
    peer.state.stopping.set()
    sys.stdout.flush()
    # Daemon threads may sit in blocking calls; leave without joining them.
    os._exit(0)


if __name__ == "__main__":
    main()
