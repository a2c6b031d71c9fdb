#!/usr/bin/python3
"""SMTP peers of the log-mail tests, run on the LAN side (never on the host's network).

  smtp_peer.py plain   ADDR OUT            aiosmtpd, stock: no TLS, no AUTH
  smtp_peer.py tls     ADDR OUT CERT KEY   aiosmtpd with STARTTLS required and AUTH LOGIN
                                           (user "loguser", password "logpass") only inside TLS
  smtp_peer.py script  ADDR OUT MODE       a scripted server: MODE "multiline" (a greeting of
                                           three lines, then a normal dialogue), "early" (hangs
                                           up after EHLO)

Each message goes to OUT/mail-N.eml (the content as received, dot-stuffing undone) and
OUT/mail-N.json (envelope); every command the server saw goes to OUT/commands, one a line.
The peer writes OUT/ready once it listens, and runs until killed.
"""
import asyncio
import json
import os
import socket
import ssl
import sys
import time

USER, PASSWORD = b"loguser", b"logpass"


def note(out, line):
    with open(os.path.join(out, "commands"), "a") as f:
        f.write(line + "\n")


def next_mail(out):
    n = 0
    while os.path.exists(os.path.join(out, "mail-%d.eml" % n)):
        n += 1
    return n


def run_aiosmtpd(addr, out, tls_files):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP, AuthResult

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            n = next_mail(out)
            with open(os.path.join(out, "mail-%d.json" % n), "w") as f:
                json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                           "tls": session.ssl is not None}, f)
            with open(os.path.join(out, "mail-%d.eml" % n), "wb") as f:
                f.write(envelope.original_content)
            return "250 OK queued"

    class Recording(SMTP):
        async def smtp_EHLO(self, hostname):
            note(out, "EHLO " + hostname)
            return await super().smtp_EHLO(hostname)

        async def smtp_HELO(self, hostname):
            note(out, "HELO " + hostname)
            return await super().smtp_HELO(hostname)

        async def smtp_QUIT(self, arg):
            note(out, "QUIT")
            return await super().smtp_QUIT(arg)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = mechanism == "LOGIN" and auth_data.login == USER and auth_data.password == PASSWORD
        note(out, "AUTH %s %s" % (mechanism, "accepted" if ok else "refused"))
        return AuthResult(success=ok)

    class Ctl(Controller):
        def factory(self):
            return Recording(self.handler, **self.SMTP_kwargs)

    kwargs = {}
    if tls_files:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(*tls_files)
        kwargs = dict(tls_context=ctx, require_starttls=True, authenticator=authenticator,
                      auth_require_tls=True)
    ctl = Ctl(Handler(), hostname=addr, port=25, **kwargs)
    ctl.start()
    open(os.path.join(out, "ready"), "w").close()
    while True:
        time.sleep(3600)


def run_script(addr, out, mode):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((addr, 25))
    srv.listen(4)
    open(os.path.join(out, "ready"), "w").close()
    while True:
        conn, _ = srv.accept()
        with conn:
            f = conn.makefile("rb")
            if mode == "multiline":
                conn.sendall(b"220-lan.example greets you\r\n220-this greeting\r\n220 has three lines\r\n")
            else:
                conn.sendall(b"220 lan.example\r\n")
            in_data = False
            content = b""
            for raw in f:
                if in_data:
                    if raw == b".\r\n":
                        in_data = False
                        n = next_mail(out)
                        with open(os.path.join(out, "mail-%d.eml" % n), "wb") as m:
                            m.write(content)
                        conn.sendall(b"250 queued\r\n")
                    else:
                        content += raw[1:] if raw.startswith(b".") else raw
                    continue
                line = raw.decode("latin-1").rstrip("\r\n")
                note(out, line)
                word = line.split(" ")[0].upper()
                if mode == "early" and word == "EHLO":
                    break
                if word == "DATA":
                    in_data = True
                    content = b""
                    conn.sendall(b"354 go ahead\r\n")
                elif word == "QUIT":
                    conn.sendall(b"221 bye\r\n")
                    break
                else:
                    conn.sendall(b"250 ok\r\n")


def main():
    mode, addr, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    if mode == "plain":
        run_aiosmtpd(addr, out, None)
    elif mode == "tls":
        run_aiosmtpd(addr, out, (sys.argv[4], sys.argv[5]))
    elif mode == "script":
        run_script(addr, out, sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
