#!/usr/bin/python3
"""A scripted RADIUS server for the replies FreeRADIUS will not make.

The User-Name of each Access-Request picks the answer:
  challenge  an Access-Challenge with a State
  badauth    an Access-Accept sealed with another secret
  twoma      an Access-Accept with two Message-Authenticators
  trunc      the first 15 bytes of an Access-Accept
  overlong   an Access-Accept whose header claims 40 more bytes than sent
  big        an Access-Accept of exactly 3000 bytes
  big2999    an Access-Accept of exactly 2999 bytes
  silent     nothing
  anything else: an Access-Accept with a Message-Authenticator
Every request is logged as "request USER id=ID" on standard output.

  radius_responder.py ADDR PORT SECRET
"""
import hashlib
import hmac
import socket
import struct
import sys


def attrs_of(pkt):
    out, p = [], 20
    while p + 2 <= len(pkt):
        t, l = pkt[p], pkt[p + 1]
        if l < 2:
            break
        out.append((t, pkt[p + 2:p + l]))
        p += l
    return out


def seal(code, ident, req_auth, attrs, secret, with_ma=True, ma_count=1):
    body = b"".join(bytes([t, len(v) + 2]) + v for t, v in attrs)
    ma_at = []
    for _ in range(ma_count if with_ma else 0):
        ma_at.append(len(body))
        body += bytes([80, 18]) + bytes(16)
    length = 20 + len(body)
    hdr = struct.pack("!BBH", code, ident, length)
    if ma_at:
        mac = hmac.new(secret, hdr + req_auth + body, hashlib.md5).digest()
        for at in ma_at:
            body = body[:at + 2] + mac + body[at + 18:]
    auth = hashlib.md5(hdr + req_auth + body + secret).digest()
    return hdr + auth + body


def filled(code, ident, req_auth, secret, size):
    # Filler Class attributes so the sealed reply (18 bytes of Message-Authenticator) is `size` long.
    left, attrs = size - 20 - 18, []
    while left:
        take = min(255, left)
        if left - take == 1:
            take -= 1
        attrs.append((25, b"f" * (take - 2)))
        left -= take
    return seal(code, ident, req_auth, attrs, secret)


def answer(user, ident, req_auth, secret):
    if user == "silent":
        return None
    if user == "challenge":
        return seal(11, ident, req_auth, [(24, b"state-1"), (18, b"more")], secret)
    if user == "badauth":
        return seal(2, ident, req_auth, [], b"not-the-secret")
    if user == "twoma":
        return seal(2, ident, req_auth, [], secret, ma_count=2)
    if user == "trunc":
        return seal(2, ident, req_auth, [], secret)[:15]
    if user == "overlong":
        pkt = bytearray(seal(2, ident, req_auth, [], secret))
        struct.pack_into("!H", pkt, 2, len(pkt) + 40)
        return bytes(pkt)
    if user == "big":
        return filled(2, ident, req_auth, secret, 3000)
    if user == "big2999":
        return filled(2, ident, req_auth, secret, 2999)
    return seal(2, ident, req_auth, [], secret)


def main():
    addr, port, secret = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, port))
    print("ready", flush=True)
    while True:
        pkt, peer = s.recvfrom(4096)
        if len(pkt) < 20 or pkt[0] != 1:
            continue
        user = next((v for t, v in attrs_of(pkt) if t == 1), b"").decode(errors="replace")
        print(f"request {user} id={pkt[1]}", flush=True)
        reply = answer(user, pkt[1], pkt[4:20], secret)
        if reply is not None:
            s.sendto(reply, peer)


if __name__ == "__main__":
    main()
