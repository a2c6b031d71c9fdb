#!/usr/bin/python3
"""One slow LAN host: opens COUNT connections to HOST:PORT, each sending a
request's header one line a second and never its end, until the server has
closed every one of them or ROUNDS lines went out.

Prints "open N" once all are connected, then at the end
"closed C of N, refused R" (R: answered 503 at once). Exit 0 when all closed.

Usage: slow_clients.py HOST PORT COUNT [ROUNDS]
"""
import select
import socket
import sys
import time


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    conns = []
    for _ in range(count):
        s = socket.create_connection((host, port), timeout=30)
        s.sendall(b"GET /imi/imi_HttpLedGreenGet HTTP/1.1\r\nHost: device\r\n")
        conns.append(s)
    print("open", len(conns), flush=True)

    answers = {}  # socket -> bytes received before the close
    live = list(conns)
    for n in range(rounds):
        if not live:
            break
        time.sleep(1)
        for s in list(live):
            closed = False
            try:
                readable, _, _ = select.select([s], [], [], 0)
                if readable:
                    data = s.recv(4096)
                    answers[s] = answers.get(s, b"") + data
                    closed = not data
                if not closed:
                    s.sendall(b"X-Slow-%d: 1\r\n" % n)
            except OSError:
                closed = True
            if closed:
                live.remove(s)
    refused = sum(1 for a in answers.values() if a.startswith(b"HTTP/1.1 503 "))
    closed = len(conns) - len(live)
    print("closed %d of %d, refused %d" % (closed, len(conns), refused), flush=True)
    for s in conns:
        s.close()
    return 0 if not live else 1


if __name__ == "__main__":
    sys.exit(main())
