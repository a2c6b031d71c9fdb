#!/usr/bin/env python3
"""The table generator refuses rows the table cannot hold and writes nothing then.

    gen_log_table_test.py GENERATOR
"""

import os
import subprocess
import sys
import tempfile

GOOD = 'Module 0xa0 (Log):\n- 0x6a000012 "Syslog module initialization OK."\n'

# (what, rows file text, words the refusal must name)
REFUSED = [
    ("module byte differs from the header",
     'Module 0x0d (Mssid):\n- 0x60c10019 "x"\n', "module 0x0c"),
    ("template of 216 characters",
     'Module 0xa0 (Log):\n- 0x6a000012 "' + "a" * 216 + '"\n', "216 characters"),
    ("quote inside a template",
     'Module 0xa0 (Log):\n- 0x6a000012 "say "hi""\n', "quote"),
    ("backslash inside a template",
     'Module 0xa0 (Log):\n- 0x6a000012 "a\\nb"\n', "backslash"),
    ("tab inside a template",
     'Module 0xa0 (Log):\n- 0x6a000012 "a\tb"\n', "printable"),
    ("row before any header",
     '- 0x6a000012 "x"\n', "before the first"),
    ("end row listed",
     'Module 0xff (End):\n- 0xffffffff ""\n', "end row"),
    ("id of seven digits",
     'Module 0xa0 (Log):\n- 0x6a00012 "x"\n', "neither"),
    ("no rows at all",
     "# nothing\n", "no rows"),
]


def run(gen, rows_text, folder):
    rows = os.path.join(folder, "rows")
    out = os.path.join(folder, "out.cpp")
    with open(rows, "w", encoding="ascii", newline="") as f:
        f.write(rows_text)
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([sys.executable, gen, rows, out], capture_output=True, text=True)
    return p.returncode, p.stderr, out


def main():
    gen = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        rc, err, out = run(gen, GOOD, folder)
        if rc != 0 or not os.path.exists(out):
            failures.append(f"good rows refused: {err}")
        else:
            text = open(out, encoding="ascii").read()
            if '{0x6a000012, "Syslog module initialization OK."},\n    {LOG_ID_END, ""},' not in text:
                failures.append("good rows: row or end row missing")
        # A 215-character template is the longest a row holds.
        rc, err, _ = run(gen, 'Module 0xa0 (Log):\n- 0x6a000012 "' + "a" * 215 + '"\n', folder)
        if rc != 0:
            failures.append(f"215 characters refused: {err}")
        for what, rows_text, word in REFUSED:
            rc, err, out = run(gen, rows_text, folder)
            if rc == 0:
                failures.append(f"{what}: accepted")
            elif word not in err:
                failures.append(f"{what}: refusal does not say {word!r}: {err.strip()}")
            if os.path.exists(out):
                failures.append(f"{what}: wrote an output all the same")
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
