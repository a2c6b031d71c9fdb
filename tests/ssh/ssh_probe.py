#!/usr/bin/python3
"""SSH probes of the device's server from the LAN side, with paramiko.

Usage: ssh_probe.py PROBE HOST PORT USER [ARGS...]; prints one word a check.
  badpw PASSWORD             three wrong passwords on one connection
  refusals PASSWORD          exec, sftp and a forwarded connection after a login
  clients PASSWORD N         N sessions with shells, then one more
  idle PASSWORD              a shell left alone until the server closes it
  hold PASSWORD              a shell kept until the server closes it ("open" first)
  keys KEYFILE FOREIGNFILE   a foreign key, then the authorised one
"""
import socket
import sys
import time

import paramiko

GUARD = 90  # seconds; only a hang guard


def connect(host, port):
    sock = socket.create_connection((host, port), timeout=20)
    t = paramiko.Transport(sock)
    t.banner_timeout = 20
    t.start_client(timeout=20)
    return t


def password(t, user, pw):
    try:
        t.auth_password(user, pw)
        return True
    except paramiko.AuthenticationException:
        return False


def shell(t):
    ch = t.open_session(timeout=20)
    ch.invoke_shell()
    return ch


def closed_within(ch, t):
    end = time.monotonic() + GUARD
    while time.monotonic() < end:
        if ch.closed or ch.exit_status_ready() or not t.is_active():
            return True
        if ch.recv_ready():
            ch.recv(4096)
        time.sleep(0.1)
    return False


def main():
    probe, host, port, user, args = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
    if probe == "badpw":
        t = connect(host, port)
        fails = 0
        for _ in range(3):
            try:
                if not password(t, user, args[0]):
                    fails += 1
            except (paramiko.SSHException, EOFError, OSError):
                break
        time.sleep(0.5)
        print("fails", fails)
        print("closed" if not t.is_active() else "open")
    elif probe == "refusals":
        # Each request on a connection of its own, after a login.
        def logged_in():
            t = connect(host, port)
            if not password(t, user, args[0]):
                raise SystemExit("login refused")
            return t

        def attempt(name, request):
            t = logged_in()
            try:
                request(t)
                print(name, "accepted")
            except (paramiko.SSHException, paramiko.ChannelException):
                print(name, "refused")
            t.close()

        attempt("exec", lambda t: t.open_session(timeout=20).exec_command("show running-config"))
        attempt("sftp", lambda t: t.open_session(timeout=20).invoke_subsystem("sftp"))
        attempt("forward", lambda t: t.open_channel("direct-tcpip", ("127.0.0.1", 36), ("127.0.0.1", 40000),
                                                    timeout=20))
        attempt("remote-forward", lambda t: t.request_port_forward("127.0.0.1", 0))
        t = logged_in()
        ch = shell(t)
        print("shell", "ok" if ch.active else "refused")
        t.close()
    elif probe == "clients":
        n = int(args[1])
        held = []
        for _ in range(n):
            t = connect(host, port)
            if password(t, user, args[0]):
                held.append((t, shell(t)))
        print("sessions", len(held))
        try:
            extra = connect(host, port)
            print("extra", "ok" if password(extra, user, args[0]) else "refused")
        except (paramiko.SSHException, EOFError, OSError):
            print("extra", "refused")
        for t, _ in held:
            t.close()
    elif probe in ("idle", "hold"):
        t = connect(host, port)
        if not password(t, user, args[0]):
            print("login refused")
            return
        ch = shell(t)
        if probe == "hold":
            print("open", flush=True)
        print("closed" if closed_within(ch, t) else "still open")
    elif probe == "keys":
        results = []
        for path in (args[1], args[0]):
            t = connect(host, port)
            try:
                t.auth_publickey(user, paramiko.RSAKey.from_private_key_file(path))
                results.append("ok")
            except paramiko.AuthenticationException:
                results.append("refused")
            t.close()
        print("foreign", results[0])
        print("authorised", results[1])


if __name__ == "__main__":
    main()
