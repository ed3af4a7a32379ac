#!/usr/bin/env python3
"""Checks the firmware image and prints its sections.

The image must be a PE32 for i386 of subsystem EFI boot service driver. It
runs in place from flash, so no section may be writable and hold anything
(initialised data or zero-filled data alike), and it may carry no static
constructors. Exits non-zero, naming the fault, when a check fails.
"""
import re
import subprocess
import sys

IMAGE_SCN_MEM_WRITE = 0x80000000


def main():
    readobj, image = sys.argv[1], sys.argv[2]
    out = subprocess.run([readobj, "--file-headers", "--sections", image],
                         check=True, capture_output=True, text=True).stdout
    faults = []
    if not re.search(r"Machine:\s*IMAGE_FILE_MACHINE_I386", out):
        faults.append("the image is not for i386")
    if not re.search(r"Magic:\s*0x10B", out):
        faults.append("the image is not PE32")
    if not re.search(r"Subsystem:\s*IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER", out):
        faults.append("the subsystem is not EFI boot service driver")

    sections = []
    for block in re.findall(r"Section \{(.*?)\n  \}", out, re.S):
        name = re.search(r"Name:\s*(\S+)", block).group(1)
        vsize = int(re.search(r"VirtualSize:\s*(0x[0-9A-Fa-f]+)", block).group(1), 16)
        rsize = int(re.search(r"RawDataSize:\s*(\d+)", block).group(1))
        chars = int(re.search(r"Characteristics \[ \((0x[0-9A-Fa-f]+)\)", block).group(1), 16)
        sections.append((name, vsize, rsize, chars))

    print(f"firmware image {image}")
    print(f"  {'section':<10} {'virtual':>8} {'raw':>8}  flags")
    total = 0
    for name, vsize, rsize, chars in sections:
        flags = "w" if chars & IMAGE_SCN_MEM_WRITE else "r"
        print(f"  {name:<10} {vsize:>8} {rsize:>8}  {flags}")
        total += vsize
        if chars & IMAGE_SCN_MEM_WRITE and (vsize > 0 or rsize > 0):
            faults.append(f"section {name} is writable and holds {max(vsize, rsize)} bytes")
        if name.startswith(".CRT"):
            faults.append(f"section {name} holds static constructors or destructors")
    print(f"  {'total':<10} {total:>8}")

    for fault in faults:
        print(f"firmware image check failed: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
