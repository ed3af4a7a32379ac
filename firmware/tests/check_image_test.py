#!/usr/bin/env python3
"""Self-test of the image check on crafted images: the image the build made
passes, and each copy of it damaged at one literal header offset (or with
one relocation taken out) is refused with the fault named."""
import os
import struct
import subprocess
import sys
import tempfile

check, image, rebased, rebased_at = sys.argv[1:5]
with open(image, "rb") as f:
    good = f.read()

pe = struct.unpack_from("<I", good, 0x3C)[0]
opt = pe + 24
sections = pe + 24 + struct.unpack_from("<H", good, pe + 20)[0]


def section(name):
    for k in range(struct.unpack_from("<H", good, pe + 6)[0]):
        at = sections + 40 * k
        if good[at:at + 8].rstrip(b"\0") == name:
            return at
    raise SystemExit(f"no section {name!r} in {image}")


def patched(*edits):
    data = bytearray(good)
    for offset, fmt, value in edits:
        struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def first_relocation_entry():
    rva = struct.unpack_from("<I", good, opt + 96 + 8 * 5)[0]
    reloc = section(b".reloc")
    va, raw = struct.unpack_from("<I", good, reloc + 12)[0], struct.unpack_from("<I", good, reloc + 20)[0]
    at = raw + (rva - va) + 8  # past the first block's page and size
    assert struct.unpack_from("<H", good, at)[0] >> 12 == 3, "the first entry is HIGHLOW"
    return at


rdata_flags = struct.unpack_from("<I", good, section(b".rdata") + 36)[0]
cases = [
    ("one relocation taken out", patched((first_relocation_entry(), "<H", 0)),
     "a relocation is missing"),
    ("an import table", patched((opt + 96 + 8 * 1 + 4, "<I", 40)), "has an import table"),
    ("an export table", patched((opt + 96 + 4, "<I", 40)), "has an export table"),
    ("the entry point in .rdata",
     patched((opt + 16, "<I", struct.unpack_from("<I", good, section(b".rdata") + 12)[0])),
     "is not inside .text"),
    ("file alignment 512", patched((opt + 36, "<I", 512)), "differs from file alignment"),
    ("a writable .rdata", patched((section(b".rdata") + 36, "<I", rdata_flags | 0x80000000)),
     "section .rdata is writable and holds"),
    ("not i386", patched((pe + 4, "<H", 0x8664)), "not for i386"),
]

failures = []


def run(data, *extra):
    with tempfile.NamedTemporaryFile(suffix=".efi", delete=False) as f:
        f.write(data)
    try:
        r = subprocess.run([sys.executable, check, f.name, "--rebased", rebased, rebased_at, *extra],
                           capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    return r


r = run(good, "--repro", image)
if r.returncode != 0:
    failures.append(f"the good image was refused: {r.stderr}")
for name, data, expected in cases:
    r = run(data)
    if r.returncode == 0 or expected not in r.stderr:
        failures.append(f"{name}: expected a refusal naming '{expected}', got exit "
                        f"{r.returncode}: {r.stderr.strip()}")
# A second build that differs in one byte is not a reproducible link.
with tempfile.NamedTemporaryFile(suffix=".efi", delete=False) as other:
    other.write(patched((len(good) - 4, "<I", 0x12345678)))
try:
    r = run(good, "--repro", other.name)
    if r.returncode == 0 or "not reproducible" not in r.stderr:
        failures.append(f"a differing second build was accepted: {r.stderr.strip()}")
finally:
    os.unlink(other.name)

for f in failures:
    print(f"FAIL: {f}")
print(f"{len(cases) + 2 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
