#!/usr/bin/python3
"""A mail server for tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" when it accepts connections, then serves until its
standard input closes. Each message is stored in --store as
<n>.eml (the bytes as received) and <n>.json (the envelope).

Run it with /usr/bin/python3: the python3 first on PATH may not see
Debian's aiosmtpd.
"""

import argparse
import json
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler:
    def __init__(self, store, refuse, busy):
        self.store = store
        self.refuse = {a.lower() for a in refuse}
        self.busy = {a.lower() for a in busy}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refuse:
            return "550 5.1.1 No such user here"
        if address.lower() in self.busy:
            return "452 4.5.3 Too many recipients"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.store, "%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "authenticated": bool(session.authenticated)}, f)
        return "250 Message accepted"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if auth_data.login == self.user and auth_data.password == self.password:
            return AuthResult(success=True)
        # handled=False: the server answers 535 itself; with True it sends
        # nothing and the client waits forever.
        return AuthResult(success=False, handled=False)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--store", required=True)
    p.add_argument("--refuse", action="append", default=[], help="recipient answered 550")
    p.add_argument("--busy", action="append", default=[], help="recipient answered 452")
    p.add_argument("--max-size", type=int, default=0)
    p.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="TLS from the first byte")
    p.add_argument("--auth", metavar="USER:PASSWORD")
    a = p.parse_args()

    os.makedirs(a.store, exist_ok=True)
    handler = Handler(a.store, a.refuse, a.busy)
    port = free_port()
    kwargs = {"hostname": "127.0.0.1", "port": port, "data_size_limit": a.max_size or None}
    if a.starttls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(*a.starttls)
        kwargs.update(tls_context=ctx, require_starttls=True)
    if a.tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(*a.tls)
        kwargs.update(ssl_context=ctx)
    if a.auth:
        user, password = a.auth.split(":", 1)
        # Implicit TLS is not seen by the AUTH check, which knows STARTTLS only.
        kwargs.update(authenticator=Authenticator(user, password), auth_required=True,
                      auth_require_tls=bool(a.starttls))
    controller = Controller(handler, **kwargs)
    if a.tls:
        # The controller's readiness check speaks plain text; skip it and
        # wait for the port instead.
        controller.start = _start_without_check(controller)
    controller.start()
    print("PORT %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


def _start_without_check(controller):
    original = controller.start

    def start():
        try:
            original()
        except Exception:
            pass
    return start


if __name__ == "__main__":
    main()
