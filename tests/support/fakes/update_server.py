#!/usr/bin/env python3
"""Fake update server for the updater's tests.

Serves the files of one folder over plain HTTP on 127.0.0.1 (the test build
admits plain HTTP for that address only). Prints the port it listens on as
its first line, appends the path of every request to the log file when one
is given, and dies with the process that started it.

    update_server.py --root FOLDER [--log FILE]
"""

import argparse
import ctypes
import functools
import http.server
import signal
import sys


def die_with_parent():
    try:
        libc = ctypes.CDLL(None)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None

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
    args = parser.parse_args()
    die_with_parent()
    Handler.log_path = args.log
    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
