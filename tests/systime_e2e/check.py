#!/usr/bin/env python3
"""Small checks for systime_e2e.sh.

  check.py ntp ADDR          exit 0 when ADDR answers an NTP request within 1 s
  check.py json PATH...      reads a JSON reply on stdin; prints each key list
                             ("keys" path) or value (dotted path), one a line
  check.py clock ZONE_MIN    reads "show system-time" on stdin; prints the UTC
                             seconds of its local time shown in zone ZONE_MIN
"""
import calendar
import json
import re
import socket
import sys
import time


def ntp(addr):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(1)
    try:
        s.sendto(b"\x1b" + 47 * b"\0", (addr, 123))
        return 0 if len(s.recvfrom(48)[0]) == 48 else 1
    except OSError:
        return 1


def walk(doc, path):
    for part in filter(None, path.split(".")):
        doc = doc[part]
    return doc


def show_json(paths):
    doc = json.load(sys.stdin)
    for p in paths:
        if p.endswith("keys"):
            print(",".join(walk(doc, p[: -len("keys")])))
        else:
            print(json.dumps(walk(doc, p)))


def clock(zone_minutes):
    m = re.search(r"Current system time : (.*\d{4})", sys.stdin.read())
    if not m:
        return 1
    local = calendar.timegm(time.strptime(m.group(1), "%a %b %d %H:%M:%S %Y"))
    print(local - zone_minutes * 60)
    return 0


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "ntp":
        sys.exit(ntp(args[0]))
    if cmd == "json":
        show_json(args)
    elif cmd == "clock":
        sys.exit(clock(int(args[0])))
