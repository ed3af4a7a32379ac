#include "vbt.h"

#include "../platform/le_bytes.h"

namespace {

// The slot that holds a block ID, or VBT_SLOT_COUNT for a block not used.
UINT32 SlotOfBlock(UINT8 id) {
  switch (id) {
    case VBT_BLOCK_GENERAL_FEATURES: return VBT_SLOT_BLOCK_1;
    case VBT_BLOCK_COMBINATIONS: return VBT_SLOT_BLOCK_253;
    case VBT_BLOCK_GENERAL_DEFINITIONS: return VBT_SLOT_BLOCK_2;
    case VBT_BLOCK_DRIVER_FEATURES: return VBT_SLOT_BLOCK_12;
    case VBT_BLOCK_EDP: return VBT_SLOT_BLOCK_27;
    case VBT_BLOCK_PANEL_OPTIONS: return VBT_SLOT_BLOCK_40;
    case VBT_BLOCK_PANEL_DATA: return VBT_SLOT_BLOCK_42;
    case VBT_BLOCK_BACKLIGHT: return VBT_SLOT_BLOCK_43;
    default: return VBT_SLOT_COUNT;
  }
}

// The image ends where its size word says, and never past the record that
// holds it: a size word claiming more than the record is cut to the record,
// and a record too short to hold the size word holds no blocks.
const UINT8* ImageEnd(const DriverContext* context, const UINT8* image) {
  const UINT32 record = context->VbtRecordSize;
  if (record != 0 && record < VBT_IMAGE_SIZE_OFFSET + 2) return image + record;
  UINT32 size = ReadLe16(image + VBT_IMAGE_SIZE_OFFSET);
  if (record != 0 && size > record) size = record;
  return image + size;
}

}  // namespace

EFI_STATUS IndexVbtBlocks(DriverContext* context) {
  const UINT8* image = (const UINT8*)(UINTN)context->VbtAddress;
  // A save state without a video BIOS table leaves every slot empty.
  if (image == nullptr) return EFI_SUCCESS;
  context->VbtBlock[VBT_SLOT_IMAGE] = image;
  context->VbtBlock[VBT_SLOT_VERSION_BASE] = image + VBT_VERSION_BASE_OFFSET;

  // Each step advances by at least the 3-byte block header, and the image
  // is at most 64 KB long, so the walk is bounded. A block whose header or
  // data would run past the image's end ends the walk unindexed.
  const UINT8* end = ImageEnd(context, image);
  const UINT8* p = image + VBT_FIRST_BLOCK_OFFSET;
  while (p < end && (UINTN)(end - p) >= VBT_BLOCK_HEADER_SIZE) {
    const UINT8 id = p[0];
    const UINT16 size = ReadLe16(p + 1);
    if ((UINTN)(end - p) - VBT_BLOCK_HEADER_SIZE < size) break;
    const UINT32 slot = SlotOfBlock(id);
    if (slot != VBT_SLOT_COUNT) context->VbtBlock[slot] = p;
    p += VBT_BLOCK_HEADER_SIZE + size;
  }
  return EFI_SUCCESS;
}

VbtBlockView GetVbtBlock(const DriverContext* context, VbtSlot slot) {
  VbtBlockView view = {nullptr, 0};
  const UINT8* block = context->VbtBlock[slot];
  if (block == nullptr) return view;
  UINT32 size = ReadLe16(block + 1);
  const UINT8* image = context->VbtBlock[VBT_SLOT_IMAGE];
  if (image != nullptr) {
    const UINT8* end = ImageEnd(context, image);
    if (block < image || block + VBT_BLOCK_HEADER_SIZE > end) return view;
    const UINTN room = (UINTN)(end - block) - VBT_BLOCK_HEADER_SIZE;
    if (size > room) size = (UINT32)room;
  }
  view.Data = block + VBT_BLOCK_HEADER_SIZE;
  view.Size = size;
  return view;
}

bool VbtHas(VbtBlockView block, UINT32 offset, UINT32 width) {
  return block.Data != nullptr && offset <= block.Size && width <= block.Size - offset;
}

UINT8 VbtRead8(VbtBlockView block, UINT32 offset) {
  return VbtHas(block, offset, 1) ? block.Data[offset] : 0;
}

UINT16 VbtRead16(VbtBlockView block, UINT32 offset) {
  return VbtHas(block, offset, 2) ? ReadLe16(block.Data + offset) : 0;
}

UINT32 VbtRead32(VbtBlockView block, UINT32 offset) {
  return VbtHas(block, offset, 4) ? ReadLe32(block.Data + offset) : 0;
}

UINT16 VbtBdbVersion(const DriverContext* context) {
  const UINT8* image = context->VbtBlock[VBT_SLOT_IMAGE];
  if (image == nullptr) return 0;
  if ((UINTN)(ImageEnd(context, image) - image) < VBT_BDB_VERSION_OFFSET + 2) return 0;
  return ReadLe16(image + VBT_BDB_VERSION_OFFSET);
}
