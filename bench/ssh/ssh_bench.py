#!/usr/bin/python3
"""Times one SSH server from the LAN side with paramiko: a key login from TCP
connect to the CLI prompt, and five sessions at once each typing lines and
waiting for the prompt after each. Usage: ssh_bench.py HOST PORT USER KEY
LOGINS LINES; prints "login_ms MEDIAN" and "echo_ms TOTAL"."""
import socket
import statistics
import sys
import threading
import time

import paramiko

CIPHER, MAC = "aes128-ctr", "hmac-sha2-256"


def session(host, port, user, key):
    sock = socket.create_connection((host, port), timeout=30)
    t = paramiko.Transport(sock)
    opts = t.get_security_options()
    opts.ciphers = (CIPHER,)
    opts.digests = (MAC,)
    t.start_client(timeout=30)
    t.auth_publickey(user, key)
    ch = t.open_session(timeout=30)
    ch.invoke_shell()
    return t, ch


def until_prompt(ch):
    buf = b""
    while not buf.rstrip().endswith(b">"):
        data = ch.recv(4096)
        if not data:
            raise SystemExit("session ended")
        buf += data
    return buf


def main():
    host, port, user, keyfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    logins, lines = int(sys.argv[5]), int(sys.argv[6])
    key = paramiko.RSAKey.from_private_key_file(keyfile)
    times = []
    for _ in range(logins):
        start = time.perf_counter()
        t, ch = session(host, port, user, key)
        until_prompt(ch)
        times.append((time.perf_counter() - start) * 1000)
        t.close()
    print("login_ms %.1f" % statistics.median(times))

    held = [session(host, port, user, key) for _ in range(5)]
    for _, ch in held:
        until_prompt(ch)

    def typing(ch):
        for _ in range(lines):
            ch.sendall(b"x\n")  # an unknown word: an error line, then the prompt
            until_prompt(ch)

    start = time.perf_counter()
    threads = [threading.Thread(target=typing, args=(ch,)) for _, ch in held]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    print("echo_ms %.1f" % ((time.perf_counter() - start) * 1000))
    for t, _ in held:
        t.close()


if __name__ == "__main__":
    main()
