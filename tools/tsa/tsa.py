#!/usr/bin/python3
"""A throwaway RFC 3161 time-stamping authority on 127.0.0.1, for the release tests.

    tsa.py --folder DIR --port-file FILE [--answer stamp|misstamp|garbage|refuse|silent]
           [--requests N] [--seconds S]

To stamp, it makes its authority in DIR with openssl: a root (root.pem, the file a verifier
trusts) and a time-stamping certificate it issued (extended key usage timeStamping, critical),
valid for two days. Then it binds a port the system picks and writes that port, alone on a
line, to FILE (whole, by renaming, so that a reader never sees half of it). Each POSTed
request is answered:

    stamp    with what `openssl ts -reply` makes of it (for a request it cannot read, a
             reply whose status rejects it)
    misstamp as a stamping authority, but stamping other data than the request names
    garbage  with bytes that are no time-stamp reply, under status 200
    refuse   never: nothing listens on the port, so a connection is refused
    silent   never: it accepts each connection and reads what comes, but sends nothing and
             keeps the connection open until it ends, as a server that hangs does

It ends after N requests or S seconds, whichever comes first, or when it is ended (SIGTERM).
A silent one ends only after S seconds or on SIGTERM: it takes N connections at most, and closes
those it holds as it ends. It says on stderr when it takes a connection and when a client
closes one.
It writes nothing but FILE outside DIR; the keys there are unencrypted, for a throwaway
authority alone.
"""
import argparse
import http.server
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

LARGEST_REQUEST = 64 * 1024  # an RFC 3161 request is a few hundred bytes
GARBAGE = b"this is not a time-stamp reply\n"

CONFIG = """\
[ tsa ]
default_tsa = throwaway

[ throwaway ]
dir = .
serial = ./serial
signer_cert = ./tsa.pem
certs = ./tsa.pem
signer_key = ./tsa.key
signer_digest = sha256
# An example policy: the authority stands for nothing
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(folder, *arguments):
    result = subprocess.run(["openssl", *arguments], cwd=folder, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"tsa.py: openssl {arguments[0]} failed:\n"
                 + result.stderr.decode(errors="replace"))


def make_authority(folder):
    """root.pem, and tsa.pem/tsa.key issued by it, with the configuration of `openssl ts`."""
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Throwaway time-stamping root", "-keyout", "root.key",
            "-out", "root.pem", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl(folder, "req", "-newkey", "rsa:2048", "-nodes",
            "-subj", "/CN=Throwaway time-stamping authority", "-keyout", "tsa.key",
            "-out", "tsa.csr")
    (folder / "tsa.ext").write_text("basicConstraints=CA:FALSE\n"
                                    "keyUsage=critical,digitalSignature\n"
                                    "extendedKeyUsage=critical,timeStamping\n")
    openssl(folder, "x509", "-req", "-days", "2", "-in", "tsa.csr", "-CA", "root.pem",
            "-CAkey", "root.key", "-set_serial", "2", "-extfile", "tsa.ext", "-out", "tsa.pem")
    (folder / "serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(CONFIG)
    (folder / "other.txt").write_text("another signature\n")
    openssl(folder, "ts", "-query", "-data", "other.txt", "-sha256", "-cert",
            "-out", "other.tsq")


class Handler(http.server.BaseHTTPRequestHandler):
    timeout = 10  # a client that stops sending does not hold the server

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            length = -1
        if not 0 < length <= LARGEST_REQUEST:
            self.send_error(411 if length < 0 else 413)
            return
        query = self.rfile.read(length)
        if self.server.answer == "garbage":
            self.reply(200, GARBAGE)
            return
        folder = self.server.folder
        with tempfile.TemporaryDirectory(dir=folder) as work:
            request, reply = Path(work) / "request.tsq", Path(work) / "reply.tsr"
            request.write_bytes(query)
            if self.server.answer == "misstamp":
                request = folder / "other.tsq"
            made = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf",
                                   "-queryfile", str(request), "-out", str(reply)],
                                  cwd=folder, capture_output=True)
            if made.returncode != 0 or not reply.is_file():
                self.send_error(500, "openssl ts -reply failed")
                return
            self.reply(200, reply.read_bytes())

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *arguments):
        sys.stderr.write("tsa.py: " + format % arguments + "\n")


def hold_silently(arguments, deadline):
    """Accepts up to --requests connections and answers none until the deadline."""
    with socket.socket() as listening:
        listening.bind(("127.0.0.1", 0))
        listening.listen()
        write_port(arguments.port_file, listening.getsockname()[1])
        held, accepted = {}, 0
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                watched = list(held) + ([listening] if accepted < arguments.requests else [])
                readable, _, _ = select.select(watched, [], [], left)
                for ready in readable:
                    if ready is listening:
                        connection, _ = listening.accept()
                        accepted += 1
                        held[connection] = accepted
                        sys.stderr.write(f"tsa.py: connection {accepted} held, never answered\n")
                        continue
                    try:
                        closed = not ready.recv(LARGEST_REQUEST)
                    except ConnectionError:
                        closed = True
                    if closed:
                        sys.stderr.write(f"tsa.py: connection {held.pop(ready)} closed by "
                                         "the client\n")
                        ready.close()
        finally:
            for connection in held:
                connection.close()


def write_port(port_file, port):
    partial = port_file.with_name(port_file.name + ".partial")
    partial.write_text(f"{port}\n")
    os.replace(partial, port_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=Path, required=True,
                        help="an empty folder for the authority's keys and certificates")
    parser.add_argument("--port-file", type=Path, required=True)
    parser.add_argument("--answer",
                        choices=("stamp", "misstamp", "garbage", "refuse", "silent"),
                        default="stamp")
    parser.add_argument("--requests", type=int, default=20, help="ends after this many")
    parser.add_argument("--seconds", type=float, default=300, help="ends after this long")
    arguments = parser.parse_args()
    deadline = time.monotonic() + arguments.seconds
    # SIGTERM ends it as cleanly as the bounds do.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))

    folder = arguments.folder.resolve()
    folder.mkdir(parents=True, exist_ok=True)
    if arguments.answer in ("stamp", "misstamp"):
        make_authority(folder)

    if arguments.answer == "silent":
        hold_silently(arguments, deadline)
        return

    if arguments.answer == "refuse":
        with socket.socket() as bound:
            bound.bind(("127.0.0.1", 0))
            write_port(arguments.port_file, bound.getsockname()[1])
            time.sleep(max(0.0, deadline - time.monotonic()))
        return

    with http.server.HTTPServer(("127.0.0.1", 0), Handler) as server:
        server.folder, server.answer = folder, arguments.answer
        write_port(arguments.port_file, server.server_address[1])
        answered = 0
        while answered < arguments.requests:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            server.timeout = left  # handle_request() returns when it passes
            server.handle_request()
            answered += 1


if __name__ == "__main__":
    main()
