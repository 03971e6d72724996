#!/usr/bin/env python3
"""Fake update server for the updater's tests.

Serves the files of one folder over plain HTTP on 127.0.0.1 (the test build
admits plain HTTP for that address only). Prints the port it listens on as
its first line, appends the path of every request to the log file when one
is given, and dies with the process that started it.

Three prefixes serve a file of the folder the way a hostile or poor server
would: /slow/NAME at --slow-rate bytes a second, /gzip/NAME as it is but
labelled "Content-Encoding: gzip" whatever the client asked for, and
/endless/NAME as it is, then zeros without end and without a length.

    update_server.py --root FOLDER [--log FILE] [--slow-rate BYTES]
"""

import argparse
import ctypes
import functools
import http.server
import os
import signal
import sys
import time


def die_with_parent():
    try:
        libc = ctypes.CDLL(None)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None
    slow_rate = 4096

    def do_GET(self):
        for prefix, send in (("/slow/", self.send_slowly), ("/gzip/", self.send_as_gzip),
                             ("/endless/", self.send_without_end)):
            if self.path.startswith(prefix):
                name = os.path.join(self.directory, os.path.basename(self.path[len(prefix):]))
                try:
                    with open(name, "rb") as f:
                        data = f.read()
                except OSError:
                    self.send_error(404)
                    return
                self.log_request(200)
                try:
                    send(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                return
        super().do_GET()

    def send_head_of(self, data, extra=()):
        self.send_response_only(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def send_slowly(self, data):
        self.send_head_of(data)
        step = max(1, self.slow_rate // 10)
        for at in range(0, len(data), step):
            time.sleep(0.1)
            self.wfile.write(data[at:at + step])
            self.wfile.flush()

    def send_as_gzip(self, data):
        self.send_head_of(data, [("Content-Encoding", "gzip")])
        self.wfile.write(data)

    def send_without_end(self, data):
        self.send_response_only(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.write(data)
        zeros = bytes(64 * 1024)
        while True:
            self.wfile.write(zeros)

    def log_request(self, code="-", size="-"):
        if self.log_path:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log")
    parser.add_argument("--slow-rate", type=int, default=4096)
    args = parser.parse_args()
    die_with_parent()
    Handler.log_path = args.log
    Handler.slow_rate = args.slow_rate
    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
