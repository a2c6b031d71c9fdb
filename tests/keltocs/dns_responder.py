#!/usr/bin/env python3
"""A scripted name server of the DNS client tests, run on the LAN side only.

  dns_responder.py LOG [--answer ADDR]... [--silent ADDR]... [--cases ADDR]

Every query is logged to LOG as "ADDR NAME". An --answer server gives
10.1.1.<last octet of ADDR> for any name; a --silent one never answers; the
--cases server answers "<case>.test" with the datagrams of that case: the bad
ones carry 6.6.6.6, a good answer afterwards carries 10.9.9.9.
"""
import select
import socket
import struct
import sys

BAD = bytes([6, 6, 6, 6])
GOOD = bytes([10, 9, 9, 9])


def question_end(q):
    """Offset behind the question's QTYPE and QCLASS."""
    at = 12
    while q[at]:
        at += 1 + q[at]
    return at + 5


def qname(q):
    labels, at = [], 12
    while q[at]:
        labels.append(q[at + 1:at + 1 + q[at]].decode("ascii", "replace"))
        at += 1 + q[at]
    return ".".join(labels)


def header(q, ancount, flags=0x8180, qid=None):
    qid = struct.unpack("!H", q[:2])[0] if qid is None else qid
    return struct.pack("!HHHHHH", qid, flags, 1, ancount, 0, 0) + q[12:question_end(q)]


def rr(owner, rtype, rdata, rdlength=None):
    rdlength = len(rdata) if rdlength is None else rdlength
    return owner + struct.pack("!HHIH", rtype, 1, 60, rdlength) + rdata


PTR_Q = bytes([0xC0, 12])  # the question's name


def good(q):
    return header(q, 1) + rr(PTR_Q, 1, GOOD)


def case(q, name):
    """The datagrams of a case as (bytes, from port 53)."""
    first = len(header(q, 0))  # where the first record starts
    wrong_id = (struct.unpack("!H", q[:2])[0] ^ 0x5A5A) or 1
    table = {
        "wrongid": [(header(q, 1, qid=wrong_id) + rr(PTR_Q, 1, BAD), True), (good(q), True)],
        "otherport": [(header(q, 1) + rr(PTR_Q, 1, BAD), False), (good(q), True)],
        "rcode3": [(header(q, 1, flags=0x8183) + rr(PTR_Q, 1, BAD), True), (good(q), True)],
        "query": [(header(q, 1, flags=0x0100) + rr(PTR_Q, 1, BAD), True), (good(q), True)],
        "cut": [((header(q, 1) + rr(PTR_Q, 1, BAD))[:-2], True), (good(q), True)],
        "ancount": [(header(q, 3) + rr(PTR_Q, 5, q[12:question_end(q) - 4]), True), (good(q), True)],
        "rdlen16": [(header(q, 1) + rr(PTR_Q, 1, BAD * 4), True), (good(q), True)],
        "uncompressed": [(header(q, 2) + rr(q[12:question_end(q) - 4], 5, b"\x05alias\x00")
                          + rr(b"\x05alias\x00", 1, bytes([10, 7, 7, 7])), True)],
        "loop": [(header(q, 1) + rr(bytes([1, ord("a"), 0xC0, first]), 1, BAD), True), (good(q), True)],
        "ptrpast": [(header(q, 1) + rr(bytes([0xC0, 0xFF]), 1, BAD), True), (good(q), True)],
    }
    return table.get(name.split(".")[0], [])


def main():
    log = open(sys.argv[1], "a", buffering=1)
    socks = {}
    args = sys.argv[2:]
    for mode, addr in zip(args[::2], args[1::2]):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((addr, 53))
        socks[s] = (mode, addr)
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("0.0.0.0", 0))
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select(list(socks), [], [])
        for s in ready:
            q, peer = s.recvfrom(4096)
            mode, addr = socks[s]
            if len(q) < 17:
                continue
            log.write(f"{addr} {qname(q)}\n")
            if mode == "--answer":
                last = int(addr.split(".")[3])
                s.sendto(header(q, 1) + rr(PTR_Q, 1, bytes([10, 1, 1, last])), peer)
            elif mode == "--cases":
                for data, from53 in case(q, qname(q)):
                    (s if from53 else other).sendto(data, peer)


if __name__ == "__main__":
    main()
