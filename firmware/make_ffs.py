#!/usr/bin/env python3
"""Writes the module as a firmware file a platform's flash layout takes: an
FFS file of type PEIM (Platform Initialization specification, volume 3)
holding a PEI dependency section that always dispatches, the PE32 section
with the image, and a user-interface section with the module's name.

The file's data is to be aligned at 128 bytes in the volume (its alignment
attribute says so), and a pad section places the image at offset 32 of the
data, so the image's 32-byte sections stay aligned where it executes in
place. Both checksums are set: the header's, and the data's (the checksum
attribute is set). The state byte is written as a file whose header and
data are valid (0x07); a volume of erase polarity 1 stores its complement.

usage: make_ffs.py IMAGE OUTPUT
"""
import struct
import sys
import uuid

FILE_NAME = uuid.UUID("7296adc1-c2e6-40bf-a63a-ed0cca753271")
MODULE_NAME = "firstlight"
EFI_FV_FILETYPE_PEIM = 0x06
FFS_ATTRIB_CHECKSUM = 0x40
FFS_ATTRIB_DATA_ALIGNMENT_128 = 2 << 3
EFI_FILE_HEADER_CONSTRUCTION, EFI_FILE_HEADER_VALID, EFI_FILE_DATA_VALID = 0x01, 0x02, 0x04
EFI_SECTION_PE32 = 0x10
EFI_SECTION_USER_INTERFACE = 0x15
EFI_SECTION_RAW = 0x19
EFI_SECTION_PEI_DEPEX = 0x1B
EFI_DEP_TRUE, EFI_DEP_END = 0x06, 0x08
HEADER_SIZE = 24
IMAGE_DATA_OFFSET = 32  # where the PE32 image starts in the file data


def section(kind, payload):
    size = 4 + len(payload)
    if size >= 1 << 24:
        raise SystemExit("a section of 16 MB or more needs the extended header")
    return struct.pack("<I", size)[:3] + bytes([kind]) + payload


def align4(data):
    return data + b"\0" * (-len(data) % 4)


def main():
    image_path, out_path = sys.argv[1], sys.argv[2]
    with open(image_path, "rb") as f:
        image = f.read()
    data = align4(section(EFI_SECTION_PEI_DEPEX, bytes([EFI_DEP_TRUE, EFI_DEP_END])))
    pad = IMAGE_DATA_OFFSET - 4 - len(data) - 4
    data += section(EFI_SECTION_RAW, b"\0" * pad)
    data += section(EFI_SECTION_PE32, image)
    assert len(data) - len(image) == IMAGE_DATA_OFFSET
    data = align4(data)
    data += section(EFI_SECTION_USER_INTERFACE, (MODULE_NAME + "\0").encode("utf-16-le"))

    size = HEADER_SIZE + len(data)
    if size >= 1 << 24:
        raise SystemExit("a file of 16 MB or more needs the large-file header")
    attributes = FFS_ATTRIB_CHECKSUM | FFS_ATTRIB_DATA_ALIGNMENT_128
    header = bytearray(FILE_NAME.bytes_le + b"\0\0" + bytes([EFI_FV_FILETYPE_PEIM, attributes])
                       + struct.pack("<I", size)[:3] + b"\0")
    # The header sums to zero with the data checksum and the state taken as 0.
    header[16] = -sum(header) & 0xFF
    header[17] = -sum(data) & 0xFF
    header[23] = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID
    with open(out_path, "wb") as f:
        f.write(bytes(header) + data)


if __name__ == "__main__":
    main()
