#!/usr/bin/python3
"""hostftp: the FTP server on the host that an E4 panel fetches staged files from and puts
uploaded files to. It serves the driver's update folder to the download user (read only) and
its upload folder to the upload user (write), on 127.0.0.1 only and on a port it chooses itself
unless --port names one, and prints "hostftp listening port=N" once it listens.

  hostftp --update DIR --upload DIR --download-user NAME --upload-user NAME [--port N]

The passwords come from the environment, HOSTFTP_DOWNLOAD_PASSWORD and HOSTFTP_UPLOAD_PASSWORD
(never from the command line, which other users can read)."""
import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Wakeup:
    """The read end of the pipe Python writes a byte to on every signal, watched by the loop.
    Python runs a signal's handler only between two of its steps: without it, a SIGTERM that
    came just before the loop's wait would be answered only once a client wakes the loop."""

    def __init__(self, ioloop):
        self._fileno, woken = os.pipe()
        os.set_blocking(woken, False)
        signal.set_wakeup_fd(woken)
        ioloop.register(self._fileno, self, ioloop.READ)

    def readable(self):
        return True

    def handle_read_event(self):
        os.read(self._fileno, 512)

    def handle_error(self):
        raise

    def close(self):
        os.close(self._fileno)


def main():
    parser = argparse.ArgumentParser(prog="hostftp")
    parser.add_argument("--update", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--download-user", required=True)
    parser.add_argument("--upload-user", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.download_user == args.upload_user:
        sys.exit("hostftp: the download and the upload user must differ")
    if not 0 <= args.port <= 65535:
        sys.exit("hostftp: the port must be 0 to 65535")
    for folder in (args.update, args.upload):
        os.makedirs(folder, exist_ok=True)
    logging.basicConfig(level=logging.WARNING)
    users = DummyAuthorizer()
    users.add_user(args.download_user, os.environ.get("HOSTFTP_DOWNLOAD_PASSWORD", ""),
                   os.path.realpath(args.update), perm="elr")
    users.add_user(args.upload_user, os.environ.get("HOSTFTP_UPLOAD_PASSWORD", ""),
                   os.path.realpath(args.upload), perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = users
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", args.port), handler)
    # SIGTERM ends it orderly, with 0, as the test helpers that stop it expect.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
    Wakeup(server.ioloop)
    print("hostftp listening port=%d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
