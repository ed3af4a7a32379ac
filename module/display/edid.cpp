/*
 * Gets a 128-byte EDID base block for a display and hangs a pool copy of it on the device record.
 * A block either comes over the wire, where ReadEdid picks the transport and AcceptEdidBlock tests
 * and stores the result, or is composed from an internal panel's timing and identification. In the
 * opposite direction, a block already on the record can update the panel configuration. The
 * record's Edid, EdidSize and EdidValid carry the outcome to the mode list code. The output
 * configuration must be attached to the record first, because the pins, timing and identification
 * are read from it.
 */
#include "edid.h"

#include "../encoders/aux_channel.h"
#include "../engine/gmbus.h"
#include "detailed_timing.h"

// Returns null exactly when status holds an error, since a success that delivers no buffer is
// turned into EFI_OUT_OF_RESOURCES. Callers can therefore test the pointer alone. The bytes are
// not cleared here.
static VOID* EdidAllocate(const DriverContext* context, EFI_STATUS* status) {
  VOID* buffer = nullptr;
  *status = (*context->PeiServices)->AllocatePool(context->PeiServices, EDID_BLOCK_SIZE, &buffer);
  if (EfiError(*status)) return nullptr;
  if (buffer == nullptr) *status = EFI_OUT_OF_RESOURCES;
  return buffer;
}

// The sum runs modulo 256 over all 128 bytes, the checksum byte included. If the first 127 add up
// to 0x1F5, the last must be 0x0B to give 0x200. A block of zeros passes as well, so the header
// test has to go with it.
static bool EdidChecksumOk(const UINT8* block) {
  UINT8 sum = 0;
  for (UINT32 i = 0; i < EDID_BLOCK_SIZE; ++i) sum = (UINT8)(sum + block[i]);
  return sum == 0;
}

EFI_STATUS ReadEdid(DriverContext* context, DisplayDevice* device) {
  // The flag drops before anything can fail. After a transport error the record may still point at
  // an earlier EDID, but it no longer counts as valid.
  device->EdidValid = 0;

  // Zeroed first: a middle part of an AUX read that fails is not reported,
  // and what it did not fill must not be what an earlier read left here.
  UINT8 block[EDID_BLOCK_SIZE];
  (*context->PeiServices)->SetMem(block, EDID_BLOCK_SIZE, 0);
  EFI_STATUS status;
  const UINT32 type = device->OutputType;
  // The class decides what OutputConfig points at, so each cast must agree with the type
  // BuildOutputConfigurations attached for that class.
  if (device->DeviceClass == DEVICE_CLASS_ANALOG) {
    const AnalogConfig* config = (const AnalogConfig*)device->OutputConfig;
    status = GmbusRead(config->DdcPinPair, EDID_SLAVE_ADDRESS, EDID_BLOCK_SIZE, 0, block);
  } else if (device->DeviceClass == DEVICE_CLASS_EXTERNAL &&
             (type == OUTPUT_TYPE_HDMI || type == OUTPUT_TYPE_DVI)) {
    const ExternalConfig* config = (const ExternalConfig*)device->OutputConfig;
    status = GmbusRead(config->DdcPinPair, EDID_SLAVE_ADDRESS, EDID_BLOCK_SIZE, 0, block);
  } else if ((device->DeviceClass == DEVICE_CLASS_EXTERNAL && type == OUTPUT_TYPE_DP) ||
             (device->DeviceClass == DEVICE_CLASS_INTERNAL_PANEL && type == OUTPUT_TYPE_EDP)) {
    status = AuxReadEdid(AuxChannelForPort(device->PortIndex), block, EDID_BLOCK_SIZE);
  } else {
    // A pairing without a transport, such as an internal panel whose type is not eDP, ends here
    // with Edid and EdidSize untouched.
    return EFI_DEVICE_ERROR;
  }
  if (EfiError(status)) return status;
  return AcceptEdidBlock(context, device, block);
}

EFI_STATUS AcceptEdidBlock(DriverContext* context, DisplayDevice* device, const UINT8* block) {
  device->EdidValid = 0;
  // A refused allocation is reported; the record keeps what it had.
  EFI_STATUS status;
  UINT8* copy = (UINT8*)EdidAllocate(context, &status);
  if (copy == nullptr) return status;
  (*context->PeiServices)->CopyMem(copy, (VOID*)block, EDID_BLOCK_SIZE);
  device->Edid = copy;
  device->EdidSize = EDID_BLOCK_SIZE;

  // The tests run on the stored copy. A rejected block also costs the record any earlier EDID,
  // because the pointer was already replaced. Null is what BuildModeList takes to mean a display
  // without an EDID. PEI has no service to free pool memory, so the copy is just dropped.
  if (EfiError(CheckEdidHeader(copy)) || !EdidChecksumOk(copy)) {
    device->Edid = nullptr;
    device->EdidSize = 0;
    return EFI_DEVICE_ERROR;
  }
  device->EdidValid = 1;
  return EFI_SUCCESS;
}

// OutputConfig must be a PanelConfig here. Without an EDID the panel keeps its configuration;
// EdidValid is not consulted.
void UsePanelEdid(DriverContext* context, DisplayDevice* device) {
  const UINT8* edid = device->Edid;
  if (edid == nullptr) return;
  PanelConfig* panel = (PanelConfig*)device->OutputConfig;
  // Only a digital input at revision 4 encodes a depth in this byte. For 0xA5, masking with 0x70
  // leaves 0x20 and the shift gives 2, which is 24 bits per pixel. Other codes keep the depth the
  // panel already had.
  if (edid[EDID_REVISION] == 4 && (edid[EDID_VIDEO_INPUT] & EDID_VIDEO_INPUT_DIGITAL) != 0) {
    switch ((edid[EDID_VIDEO_INPUT] & EDID_COLOUR_DEPTH_FIELD) >> EDID_COLOUR_DEPTH_SHIFT) {
      case 1: panel->ColourDepth = 18; break;
      case 2: panel->ColourDepth = 24; break;
      case 3: panel->ColourDepth = 30; break;
      default: break;
    }
  }
  (*context->PeiServices)->CopyMem(panel->PanelTiming, (VOID*)(edid + EDID_DESCRIPTOR_1),
                                   EDID_DETAILED_TIMING_SIZE);
}

// Success is returned even when the allocation was refused, in which case the record's EDID fields
// stay as they were. Look at device->Edid, not at the status, to learn whether a block was made.
EFI_STATUS UseSynthesizedPanelEdid(DriverContext* context, DisplayDevice* device) {
  PanelConfig* panel = (PanelConfig*)device->OutputConfig;
  (void)SynthesizePanelEdid(context, device, panel->PanelTiming, panel->PanelIdentification,
                            (INT32)panel->ColourDepth);
  return EFI_SUCCESS;
}

// Fixed parts of the synthesised block.
static constexpr UINT8 kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
static constexpr UINT8 kChromaticity[10] = {0x00, 0x00, 0xA0, 0x57, 0x49,
                                            0x9B, 0x26, 0x10, 0x48, 0x4F};
// The leading zeros stand where a detailed timing has its pixel clock, so UseEdidTiming passes
// over these descriptors as timings.
static constexpr UINT8 kNameDescriptorHead[5] = {0x00, 0x00, 0x00, 0xFC, 0x00};
// Thirteen characters after the five head bytes fill an 18-byte descriptor exactly, so there is no
// terminator or padding.
static constexpr CHAR8 kPanelName[13] = {'N', 'o', 't', 'e', 'b', 'o', 'o',
                                         'k', 'P', 'a', 'n', 'e', 'l'};
static constexpr UINT8 kRangeDescriptorHead[5] = {0x00, 0x00, 0x00, 0xFD, 0x00};
static constexpr UINT8 kDummyDescriptorHead[4] = {0x00, 0x00, 0x00, 0x10};

// The offset and length are not checked: offset + length must stay within the 128-byte block.
static void Put(UINT8* edid, UINT32 offset, const VOID* bytes, UINT32 length,
                const DriverContext* context) {
  (*context->PeiServices)->CopyMem(edid + offset, (VOID*)bytes, length);
}

// Composes the whole block before touching the record, so a refused allocation leaves the old EDID
// in place. Both input arrays are read for their full fixed sizes and must not be null.
EFI_STATUS SynthesizePanelEdid(DriverContext* context, DisplayDevice* device,
                               const UINT8* panelTiming, const UINT8* panelIdentification,
                               INT32 colourDepth) {
  EFI_STATUS status;
  UINT8* edid = (UINT8*)EdidAllocate(context, &status);
  if (edid == nullptr) return status;
  (*context->PeiServices)->SetMem(edid, EDID_BLOCK_SIZE, 0);

  Put(edid, 0x00, kEdidHeader, sizeof kEdidHeader, context);
  Put(edid, EDID_ID_MANUFACTURER, panelIdentification, PANEL_IDENTIFICATION_SIZE, context);
  edid[EDID_VERSION] = 0x01;
  edid[EDID_REVISION] = 0x03;
  edid[EDID_VIDEO_INPUT] = (UINT8)(EDID_VIDEO_INPUT_DIGITAL | ((colourDepth / 3) < 4 ? 1 : 0));
  edid[0x17] = 0xFF;
  edid[0x18] = 0x2F;
  Put(edid, 0x19, kChromaticity, sizeof kChromaticity, context);
  // A pair of 0x01 bytes marks a standard timing slot as unused; these 16 bytes cover all eight
  // slots.
  for (UINT32 i = 0x26; i < 0x36; ++i) edid[i] = 0x01;
  Put(edid, EDID_DESCRIPTOR_1, panelTiming, EDID_DETAILED_TIMING_SIZE, context);
  Put(edid, 0x48, kNameDescriptorHead, sizeof kNameDescriptorHead, context);
  Put(edid, 0x4D, kPanelName, sizeof kPanelName, context);
  Put(edid, 0x5A, kRangeDescriptorHead, sizeof kRangeDescriptorHead, context);

  // Range limits from the panel timing. A timing with a zero total has no
  // rate: its rate bytes are 0 rather than a division by zero.
  const UINT32 clock = DtdPixelClockField(panelTiming);
  const UINT32 hTotal = DtdHorizontalActive(panelTiming) + DtdHorizontalBlank(panelTiming);
  const UINT32 vTotal = DtdVerticalActive(panelTiming) + DtdVerticalBlank(panelTiming);
  // The clock is in 10 kHz units. A clock of 14850 with totals of 2200 by 1125 gives 148500000 /
  // 2475000 = 60 Hz, and 148500 / 2200 = 67 kHz for the lines. Division truncates, so the upper
  // limits written below add one: 67 to 68 encloses the true 67.5. A 16-bit clock times 10000
  // still fits in 32 bits.
  const UINT8 vRate = (hTotal != 0 && vTotal != 0) ? (UINT8)((clock * 10000) / (vTotal * hTotal)) : 0;
  const UINT8 hRate = hTotal != 0 ? (UINT8)((clock * 10) / hTotal) : 0;
  edid[0x5F] = vRate;
  edid[0x60] = (UINT8)(vRate + 1);
  edid[0x61] = hRate;
  edid[0x62] = (UINT8)(hRate + 1);
  edid[0x63] = (UINT8)(clock / 1000 + 1);
  edid[0x64] = 0x01;
  Put(edid, 0x6C, kDummyDescriptorHead, sizeof kDummyDescriptorHead, context);
  edid[EDID_EXTENSION_COUNT] = 0x00;

  // Has to come last, as it covers every other byte. A sum of 0x35 stores 0xCB, bringing the total
  // to 0x100, which EdidChecksumOk accepts.
  UINT8 sum = 0;
  for (UINT32 i = 0; i < EDID_CHECKSUM; ++i) sum = (UINT8)(sum + edid[i]);
  edid[EDID_CHECKSUM] = (UINT8)(0u - sum);

  device->Edid = edid;
  device->EdidValid = 1;
  device->EdidSize = EDID_BLOCK_SIZE;
  return EFI_SUCCESS;
}
