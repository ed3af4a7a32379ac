// The HDMI/DVI output's tests over the connector's DDC wires: an EDID
// header, the HDMI sink in the EDID's CEA-861 extension, and the DP
// dual-mode adaptor's identification.
#include "../display/edid.h"
#include "../engine/assigned_output.h"
#include "../engine/gmbus.h"
#include "hdmi.h"

namespace {

// The CEA-861 extension in the first extension block (EDID offsets).
constexpr UINT8 CEA_TAG_OFFSET = 0x80;
constexpr UINT8 CEA_REVISION_OFFSET = 0x81;
constexpr UINT8 CEA_DETAILED_TIMINGS_OFFSET = 0x82;
constexpr UINT32 CEA_DATA_BLOCKS = 0x84;
// The extension's checksum byte closes the block: no data block reaches it.
constexpr UINT32 CEA_BLOCK_LAST = 0xFF;
constexpr UINT8 CEA_EXTENSION_TAG = 0x02;
constexpr UINT8 CEA_REVISION_3 = 3;
constexpr UINT32 CEA_BLOCK_TAG_SHIFT = 5;
constexpr UINT32 CEA_BLOCK_LENGTH_MASK = 0x1F;
constexpr UINT32 CEA_BLOCK_TAG_AUDIO = 1;

// "DP-HDMI ADAPTOR" and 0x04, at offset 0 of the adaptor.
constexpr UINT32 DUAL_MODE_ID_SIZE = 16;
constexpr UINT8 DUAL_MODE_ID[DUAL_MODE_ID_SIZE] = {'D', 'P', '-', 'H', 'D', 'M', 'I', ' ',
                                                    'A', 'D', 'A', 'P', 'T', 'O', 'R', 0x04};

UINT8 DdcPinPair(const DisplayDevice* record) {
  const ExternalConfig* config = ExternalConfigOf(record);
  return config != nullptr ? config->DdcPinPair : 0;
}

// One byte of the monitor's EDID; false when the read failed, which leaves
// nothing to compare.
bool ReadEdidByte(UINT8 pinPair, UINT32 offset, UINT8* value) {
  *value = 0;
  return !EfiError(GmbusRead(pinPair, EDID_SLAVE_ADDRESS, 1, (UINT8)offset, value));
}

}  // namespace

UINT8 DdcEdidHeaderPresent(DisplayDevice* record) {
  UINT8 header[EDID_HEADER_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (EfiError(GmbusRead(DdcPinPair(record), EDID_SLAVE_ADDRESS, EDID_HEADER_SIZE, 0, header))) {
    return 0;
  }
  return EfiError(CheckEdidHeader(header)) ? 0 : 1;
}

EFI_STATUS HdmiSinkCheck(DisplayDevice* record) {
  if (record->Edid == nullptr || record->EdidSize < EDID_BLOCK_SIZE ||
      record->Edid[EDID_EXTENSION_COUNT] == 0) {
    return EFI_NOT_FOUND;
  }
  const UINT8 pins = DdcPinPair(record);
  UINT8 tag, revision, timings;
  if (!ReadEdidByte(pins, CEA_TAG_OFFSET, &tag) || tag != CEA_EXTENSION_TAG) return EFI_NOT_FOUND;
  if (!ReadEdidByte(pins, CEA_REVISION_OFFSET, &revision) || revision != CEA_REVISION_3) {
    return EFI_NOT_FOUND;
  }
  if (!ReadEdidByte(pins, CEA_DETAILED_TIMINGS_OFFSET, &timings)) return EFI_NOT_FOUND;
  UINT32 end = CEA_TAG_OFFSET + timings;
  if (end > CEA_BLOCK_LAST) end = CEA_BLOCK_LAST;
  // Each header moves the walk on by at least one byte: at most 123 reads.
  for (UINT32 at = CEA_DATA_BLOCKS; at < end;) {
    UINT8 header;
    if (!ReadEdidByte(pins, at, &header)) return EFI_NOT_FOUND;
    if ((header >> CEA_BLOCK_TAG_SHIFT) == CEA_BLOCK_TAG_AUDIO) return EFI_SUCCESS;
    at += (header & CEA_BLOCK_LENGTH_MASK) + 1;
  }
  return EFI_NOT_FOUND;
}

bool DualModeAdaptorPresent(const DisplayDevice* record) {
  UINT8 id[DUAL_MODE_ID_SIZE];
  for (UINT32 i = 0; i < DUAL_MODE_ID_SIZE; ++i) id[i] = 0;
  if (EfiError(GmbusRead(DdcPinPair(record), DUAL_MODE_ADAPTOR_SLAVE_ADDRESS, DUAL_MODE_ID_SIZE, 0,
                         id))) {
    return false;
  }
  for (UINT32 i = 0; i < DUAL_MODE_ID_SIZE; ++i) {
    if (id[i] != DUAL_MODE_ID[i]) return false;
  }
  return true;
}
