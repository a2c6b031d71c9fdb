#!/usr/bin/env python3
"""Writes REG_DOMAIN2 and REG_DOMAIN5 (the device's channel tables) from the
regulatory database of Debian's wireless-regdb package, one section a row of
the country table in core/adapters/wlan/country_table.cpp.

    tools/region/mkregion.py [--db /lib/firmware/regulatory.db] [--out tools/region]

Rules: a channel is listed when its 20 MHz lies inside the rules of the country
(the world rules "00" for a country the database lacks) and no rule it touches
forbids initiating radiation (NO-IR) or OFDM; 0x20000/0x40000 where its 40 MHz
pair is allowed, 0x100 where its 80 MHz block is; DFS 0x2; power the rule's
maximum EIRP in whole dBm (rounded down); offsets 0.
"""
import argparse
import os
import re
import struct
import subprocess
import sys

FLAG_NO_OFDM, FLAG_DFS, FLAG_NO_IR, FLAG_AUTO_BW = 0x1, 0x4, 0x8, 0x10
CH20, CH40_LOWER, CH40_UPPER, CH_VHT = 0x10000, 0x20000, 0x40000, 0x100
DFS = 0x2

CHANNELS_2G = list(range(1, 15))
CHANNELS_5G = list(range(36, 65, 4)) + list(range(100, 145, 4)) + list(range(149, 166, 4))
# 5 GHz 40 and 80 MHz blocks by their lowest channel.
BLOCKS40_5G = [c for c in CHANNELS_5G if c in (36, 44, 52, 60, 100, 108, 116, 124, 132, 140, 149, 157)]
BLOCKS80_5G = [36, 52, 100, 116, 132, 149]

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def freq(band, ch):
    if band == 2:
        return 2484 if ch == 14 else 2407 + 5 * ch
    return 5000 + 5 * ch


def read_db(path):
    """{alpha2: [(start_khz, end_khz, max_bw_khz, flags, eirp_mbm)]}"""
    data = open(path, "rb").read()
    magic, version = struct.unpack_from(">II", data, 0)
    if magic != 0x52474442 or version != 20:
        sys.exit(f"{path}: not a regulatory database of version 20")
    db, off = {}, 8
    while True:
        alpha2, coll = struct.unpack_from(">2sH", data, off)
        off += 4
        if alpha2 == b"\0\0":
            return db
        c = coll << 2
        length, nrules = data[c], data[c + 1]
        ptrs = c + ((length + 1) & ~1)
        rules = []
        for i in range(nrules):
            r = struct.unpack_from(">H", data, ptrs + 2 * i)[0] << 2
            _, flags, eirp, start, end, bw = struct.unpack_from(">BBHIII", data, r)
            rules.append((start, end, bw, flags, eirp))
        db[alpha2.decode()] = sorted(rules)


def country_rows():
    text = open(os.path.join(ROOT, "core/adapters/wlan/country_table.cpp")).read()
    rows = [(int(code), a2) for a2, code in re.findall(r'\{"[^"]+", "([A-Z]{2})", (\d+),', text)]
    if len(rows) != 134:
        sys.exit(f"country table: {len(rows)} rows, expected 134")
    return rows


def segments(rules):
    """Spans a wide channel may lie in, with their widest channel: each rule, and
    each run of adjacent rules that all allow their width to grow (AUTO-BW)."""
    segs = [(s, e, bw) for s, e, bw, _, _ in rules]
    run = None
    for s, e, bw, flags, _ in rules:
        if flags & FLAG_AUTO_BW and run and run[1] == s:
            run = (run[0], e)
        elif flags & FLAG_AUTO_BW:
            run = (s, e)
        else:
            run = None
        if run:
            segs.append((run[0], run[1], run[1] - run[0]))
    return segs


def channel_rules(rules, segs, lo, hi):
    """The rules that govern [lo, hi] kHz: the first rule that holds it whole,
    else those of the AUTO-BW run that holds it; None when nothing holds it."""
    whole = [r for r in rules if r[0] <= lo and hi <= r[1] and r[2] >= hi - lo]
    if whole:
        return whole[:1]
    if not any(s <= lo and hi <= e and bw >= hi - lo for s, e, bw in segs):
        return None
    return [r for r in rules if r[0] < hi and r[1] > lo]


def band_section(rules, band):
    chans = CHANNELS_2G if band == 2 else CHANNELS_5G
    segs = segments(rules)
    usable = {}
    for ch in chans:
        f = freq(band, ch) * 1000
        cover = channel_rules(rules, segs, f - 10000, f + 10000)
        if not cover or any(r[3] & (FLAG_NO_IR | FLAG_NO_OFDM) for r in cover):
            continue
        usable[ch] = cover

    def block_ok(lo_ch, width_mhz, members):
        if any(m not in usable for m in members):
            return False
        lo = (freq(band, lo_ch) - 10) * 1000
        hi = lo + width_mhz * 1000
        return any(s <= lo and hi <= e and bw >= width_mhz * 1000 for s, e, bw in segs)

    flags = {ch: CH20 for ch in usable}
    if band == 2:
        for ch in usable:
            if block_ok(ch, 40, [ch, ch + 4]):
                flags[ch] |= CH40_LOWER
            if ch - 4 >= 1 and block_ok(ch - 4, 40, [ch - 4, ch]):
                flags[ch] |= CH40_UPPER
    else:
        for lo in BLOCKS40_5G:
            if block_ok(lo, 40, [lo, lo + 4]):
                flags[lo] |= CH40_LOWER
                flags[lo + 4] |= CH40_UPPER
        for lo in BLOCKS80_5G:
            members = [lo, lo + 4, lo + 8, lo + 12]
            if block_ok(lo, 80, members):
                for m in members:
                    flags[m] |= CH_VHT
    lines = []
    for ch in chans:
        if ch not in usable:
            continue
        cover = usable[ch]
        dfs = DFS if any(r[3] & FLAG_DFS for r in cover) else 0
        power = min(r[4] for r in cover) // 100
        lines.append(f"{freq(band, ch)},0x{flags[ch]:x},0x{dfs:x},{power},0,0")
    return lines or ["empty"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--db", default="/lib/firmware/regulatory.db")
    ap.add_argument("--out", default=os.path.join(ROOT, "tools/region"))
    args = ap.parse_args()
    db = read_db(args.db)
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "wireless-regdb"],
                             capture_output=True, text=True).stdout.strip() or "unknown"
    head = (f"# Generated by tools/region/mkregion.py from regulatory.db of wireless-regdb {version}.\n"
            "# Licence (ISC) and copyright of the database in NOTICE beside this file.\n")
    assert ":" not in head  # a colon would make a section header of a comment word
    for band, name in ((2, "REG_DOMAIN2"), (5, "REG_DOMAIN5")):
        out = [head]
        for code, alpha2 in country_rows():
            rules = db.get(alpha2, db["00"])
            out.append(f"{alpha2}:{code}\n")
            out.extend(f"{line}\n" for line in band_section(rules, band))
        with open(os.path.join(args.out, name), "w") as f:
            f.write("".join(out))


if __name__ == "__main__":
    main()
