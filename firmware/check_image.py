#!/usr/bin/env python3
"""Checks the firmware image and prints its sections and service stacks.

The image must be a PE32 for i386 of subsystem EFI boot service driver. It
runs in place from flash, so no section may be writable and hold anything
(initialised data or zero-filled data alike), its section alignment must
equal its file alignment (the file is the image), and it carries no static
constructors, no import table and no export table. Its entry point lies in
its code. It carries base relocations, and they are complete: the image
rebased to a second address by its own relocations equals the image linked
at that address. The link is reproducible: the same sources give the same
bytes. Every function in it is referred to (unused ones were dropped at the
link). With the compiler's stack-usage files, it prints the worst-case
stack of each service over the direct calls, and fails on recursion.

Exits non-zero, naming each fault, when a check fails.

usage: check_image.py IMAGE [--rebased FILE ADDRESS] [--repro FILE]
                            [--map FILE --objdump PROGRAM] [--stack-usage DIR]
"""
import argparse
import glob
import os
import re
import struct
import subprocess
import sys

IMAGE_SCN_CNT_CODE = 0x00000020
IMAGE_SCN_MEM_WRITE = 0x80000000
MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
DIR_EXPORT, DIR_IMPORT, DIR_BASERELOC = 0, 1, 5
RELOC_ABSOLUTE, RELOC_HIGHLOW = 0, 3

SERVICES = ["_ModuleEntryPoint", "InitializeGraphics", "GetSaveStateLocator",
            "GetGttMemoryRange", "GetFramebufferPageRanges"]


class Pe:
    """The headers of a PE32 file, read at the format's literal offsets."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ signature")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = self.pe + 4
        self.machine, self.section_count = struct.unpack_from("<HH", data, coff)
        self.timestamp_offset = coff + 4
        self.optional_size = struct.unpack_from("<H", data, coff + 16)[0]
        self.opt = coff + 20
        self.magic = struct.unpack_from("<H", data, self.opt)[0]
        self.entry = struct.unpack_from("<I", data, self.opt + 16)[0]
        self.image_base_offset = self.opt + 28
        self.image_base = struct.unpack_from("<I", data, self.opt + 28)[0]
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", data, self.opt + 32)
        self.checksum_offset = self.opt + 64
        self.subsystem = struct.unpack_from("<H", data, self.opt + 68)[0]
        count = struct.unpack_from("<I", data, self.opt + 92)[0]
        self.directories = [struct.unpack_from("<II", data, self.opt + 96 + 8 * k)
                            for k in range(min(count, 16))]
        self.sections = []
        table = self.opt + self.optional_size
        for k in range(self.section_count):
            at = table + 40 * k
            name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, va, rsize, roff = struct.unpack_from("<IIII", data, at + 8)
            chars = struct.unpack_from("<I", data, at + 36)[0]
            self.sections.append((name, va, vsize, roff, rsize, chars))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def file_offset(self, rva):
        for _, va, vsize, roff, rsize, _ in self.sections:
            if va <= rva < va + max(vsize, rsize):
                return roff + (rva - va) if rva - va < rsize else None
        return None

    def relocation_sites(self):
        """RVAs of the HIGHLOW relocations; raises ValueError on other kinds."""
        rva, size = self.directory(DIR_BASERELOC)
        sites = []
        at = self.file_offset(rva) if size else None
        end = at + size if at is not None else 0
        while at is not None and at + 8 <= end:
            page, block = struct.unpack_from("<II", self.data, at)
            if block < 8 or at + block > end:
                raise ValueError(f"relocation block at file offset {at:#x} has size {block}")
            for e in range(at + 8, at + block - 1, 2):
                entry = struct.unpack_from("<H", self.data, e)[0]
                kind, offset = entry >> 12, entry & 0xFFF
                if kind == RELOC_ABSOLUTE:
                    continue
                if kind != RELOC_HIGHLOW:
                    raise ValueError(f"relocation of type {kind} at {page + offset:#x}")
                sites.append(page + offset)
            at += block
        return sites


def normalised(data, pe):
    """The file with the fields that name the link itself (time stamp, header
    checksum) cleared, so that two links compare by their content."""
    out = bytearray(data)
    out[pe.timestamp_offset:pe.timestamp_offset + 4] = b"\0" * 4
    out[pe.checksum_offset:pe.checksum_offset + 4] = b"\0" * 4
    return out


def rebase(pe, new_base):
    out = normalised(pe.data, pe)
    delta = (new_base - pe.image_base) & 0xFFFFFFFF
    for site in pe.relocation_sites():
        at = pe.file_offset(site)
        if at is None:
            raise ValueError(f"relocation at {site:#x} lies outside the file's sections")
        value = struct.unpack_from("<I", out, at)[0]
        struct.pack_into("<I", out, at, (value + delta) & 0xFFFFFFFF)
    struct.pack_into("<I", out, pe.image_base_offset, new_base)
    return out


def section_of(pe, offset):
    for name, va, _, roff, rsize, _ in pe.sections:
        if roff <= offset < roff + rsize:
            return name, va + offset - roff
    return "headers", offset


def check_headers(pe, faults):
    if pe.machine != MACHINE_I386:
        faults.append("the image is not for i386")
    if pe.magic != PE32_MAGIC:
        faults.append("the image is not PE32")
    if pe.subsystem != SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
        faults.append("the subsystem is not EFI boot service driver")
    if pe.section_alignment != pe.file_alignment:
        faults.append(f"section alignment {pe.section_alignment} differs from file alignment "
                      f"{pe.file_alignment}: the file cannot execute in place")
    if pe.directory(DIR_IMPORT)[1] != 0:
        faults.append("the image has an import table")
    if pe.directory(DIR_EXPORT)[1] != 0:
        faults.append("the image has an export table")
    code = [s for s in pe.sections if s[0] == ".text"]
    if not code or not code[0][1] <= pe.entry < code[0][1] + code[0][2]:
        faults.append(f"the entry point {pe.entry:#x} is not inside .text")
    for name, _, vsize, _, rsize, chars in pe.sections:
        if chars & IMAGE_SCN_MEM_WRITE and (vsize > 0 or rsize > 0):
            faults.append(f"section {name} is writable and holds {max(vsize, rsize)} bytes")
        if name.startswith(".CRT"):
            faults.append(f"section {name} holds static constructors or destructors")


def check_relocations(pe, rebased_path, rebased_base, faults):
    try:
        sites = pe.relocation_sites()
    except ValueError as e:
        faults.append(f"the relocations cannot be read: {e}")
        return
    if not sites:
        faults.append("the image carries no base relocations: it cannot be loaded at any "
                      "address but its link base")
        return
    if rebased_path is None:
        return
    with open(rebased_path, "rb") as f:
        other = Pe(f.read())
    try:
        mine = rebase(pe, rebased_base)
    except ValueError as e:
        faults.append(f"the image cannot be rebased: {e}")
        return
    theirs = normalised(other.data, other)
    if len(mine) != len(theirs):
        faults.append(f"the image linked at {rebased_base:#x} has another size")
        return
    differing = [k for k in range(len(mine)) if mine[k] != theirs[k]]
    if differing:
        section, rva = section_of(pe, differing[0])
        faults.append(f"rebased to {rebased_base:#x} by its relocations, the image differs from "
                      f"the one linked there in {len(differing)} bytes, the first at {section} "
                      f"RVA {rva:#x}: a relocation is missing")


def read_map(path, pe):
    """The image's symbols from the linker map: (rva, name) in code, sorted."""
    code_sections = {k + 1 for k, s in enumerate(pe.sections) if s[5] & IMAGE_SCN_CNT_CODE}
    symbols = []
    with open(path) as f:
        for line in f:
            m = re.match(r"\s*([0-9a-fA-F]{4}):[0-9a-fA-F]+\s+(\S+)\s+([0-9a-fA-F]{8,16})\s", line)
            if m and int(m.group(1), 16) in code_sections:
                symbols.append((int(m.group(3), 16) - pe.image_base, m.group(2)))
    return sorted(set(symbols))


def disassemble(objdump, image):
    """(address, mnemonic, operand) of every instruction."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", image], check=True,
                         capture_output=True, text=True).stdout
    instructions = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            instructions.append((int(m.group(1), 16), m.group(2), m.group(3).strip()))
    return instructions


def direct_target(mnemonic, operand):
    if mnemonic.startswith(("call", "jmp", "j")) and re.match(r"0x[0-9a-f]+\b", operand):
        return int(operand.split()[0], 16)
    return None


def extents(symbols, pe):
    text = [s for s in pe.sections if s[0] == ".text"][0]
    end = text[1] + text[2]
    return [(rva, symbols[k + 1][0] if k + 1 < len(symbols) else end, name)
            for k, (rva, name) in enumerate(symbols)]


def check_unused(pe, symbols, instructions, faults):
    referenced = {pe.entry}
    for _, mnemonic, operand in instructions:
        target = direct_target(mnemonic, operand)
        if target is not None:
            referenced.add(target)
    for site in pe.relocation_sites():
        at = pe.file_offset(site)
        if at is not None:
            referenced.add((struct.unpack_from("<I", pe.data, at)[0] - pe.image_base) & 0xFFFFFFFF)
    for rva, _, name in extents(symbols, pe):
        if rva not in referenced:
            faults.append(f"function {name} at {rva:#x} is in the image but nothing refers to "
                          f"it: unused functions were not dropped at the link")


def stack_report(pe, symbols, instructions, su_dir, faults):
    frames = {}
    for path in glob.glob(os.path.join(su_dir, "**", "*.su"), recursive=True):
        with open(path) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 3:
                    name = fields[0].rsplit(":", 1)[-1]
                    frames[name] = (int(fields[1]), fields[2])
    spans = extents(symbols, pe)
    starts = {rva: name for rva, _, name in spans}
    calls, indirect = {}, {}
    k = 0
    for rva, end, name in spans:
        calls[name], indirect[name] = set(), 0
        while k < len(instructions) and instructions[k][0] < end:
            address, mnemonic, operand = instructions[k]
            k += 1
            if address < rva or not mnemonic.startswith(("call", "jmp")):
                continue
            target = direct_target(mnemonic, operand)
            if target is None:
                if operand.startswith("*"):
                    indirect[name] += 1
            elif target in starts and starts[target] != name:
                calls[name].add(starts[target])
    worst, visiting = {}, set()

    def depth(name):
        """Frame, return address and the deepest callee, over direct calls;
        a cycle in the call graph is recursion in the module."""
        if name in worst:
            return worst[name]
        if name in visiting:
            faults.append(f"recursion: {name} is reached again through its own calls")
            return 0
        visiting.add(name)
        deepest = max((depth(c) for c in sorted(calls.get(name, ()))), default=0)
        visiting.discard(name)
        frame, kind = frames.get(name, (0, "static"))
        if kind != "static":
            faults.append(f"function {name} has a {kind} stack frame")
        worst[name] = frame + 4 + deepest
        return worst[name]

    print("  worst-case stack over direct calls (bytes, with return addresses):")
    for service in SERVICES:
        names = [n for _, _, n in spans if n == service or n.startswith(f"?{service}@@")
                 or n == f"_{service}"]
        if not names:
            faults.append(f"the service {service} is not in the map")
            continue
        reach, seen = [names[0]], {names[0]}
        while reach:
            for callee in calls.get(reach.pop(), ()):
                if callee not in seen:
                    seen.add(callee)
                    reach.append(callee)
        pointers = sum(indirect.get(n, 0) for n in seen)
        print(f"    {service:<26} {depth(names[0]):>6}"
              f"   (plus what {pointers} calls through pointers use)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--rebased", nargs=2, metavar=("FILE", "ADDRESS"))
    parser.add_argument("--repro")
    parser.add_argument("--map")
    parser.add_argument("--objdump")
    parser.add_argument("--stack-usage")
    args = parser.parse_args()

    with open(args.image, "rb") as f:
        data = f.read()
    faults = []
    try:
        pe = Pe(data)
    except (ValueError, struct.error) as e:
        print(f"firmware image check failed: {args.image} is not a PE image: {e}", file=sys.stderr)
        return 1

    print(f"firmware image {args.image}")
    print(f"  {'section':<10} {'virtual':>8} {'raw':>8}  flags")
    total = 0
    for name, _, vsize, _, rsize, chars in pe.sections:
        print(f"  {name:<10} {vsize:>8} {rsize:>8}  {'w' if chars & IMAGE_SCN_MEM_WRITE else 'r'}")
        total += vsize
    print(f"  {'total':<10} {total:>8}")

    check_headers(pe, faults)
    rebased = (args.rebased[0], int(args.rebased[1], 0)) if args.rebased else (None, 0)
    check_relocations(pe, rebased[0], rebased[1], faults)
    if args.repro:
        with open(args.repro, "rb") as f:
            again = f.read()
        if again != data:
            differing = next(k for k in range(min(len(data), len(again)))
                             if data[k] != again[k]) if len(data) == len(again) else 0
            faults.append(f"the link is not reproducible: a second build from the same sources "
                          f"differs (first at file offset {differing:#x})")
    if args.map and args.objdump:
        symbols = read_map(args.map, pe)
        instructions = disassemble(args.objdump, args.image)
        check_unused(pe, symbols, instructions, faults)
        if args.stack_usage:
            stack_report(pe, symbols, instructions, args.stack_usage, faults)

    for fault in faults:
        print(f"firmware image check failed: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
