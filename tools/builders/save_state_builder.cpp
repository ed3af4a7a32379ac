#include "tools/builders/save_state_builder.h"

#include "tools/builders/le_bytes.h"

#include "module/include/save_state.h"

namespace tools {

namespace {

uint32_t MinusOne(uint32_t v) { return v == 0 ? 0 : v - 1; }

}  // namespace

SaveStateBuilder& SaveStateBuilder::Header(uint32_t stateMode, bool singleBlock, uint64_t marker,
                                           bool valid) {
  Put32(bytes_, SS_HDR_SIGNATURE, SAVE_STATE_SIGNATURE);
  Put32(bytes_, SS_HDR_OPTIONS, (stateMode & SS_OPT_STATE_MODE_MASK) |
                                    (singleBlock ? SS_OPT_SINGLE_BLOCK : 0));
  Put32(bytes_, SS_HDR_STATUS, valid ? SS_STATUS_VALID : 0);
  Put64(bytes_, SS_HDR_SINGLE_BLOCK_MARKER, marker);
  headerSet_ = true;
  return *this;
}

SaveStateBuilder& SaveStateBuilder::Signature(uint32_t signature) {
  Put32(bytes_, SS_HDR_SIGNATURE, signature);
  return *this;
}

SaveStateBuilder& SaveStateBuilder::StatusWord(uint32_t status) {
  Put32(bytes_, SS_HDR_STATUS, status);
  return *this;
}

SaveStateBuilder& SaveStateBuilder::Raw(uint8_t type, const std::vector<uint8_t>& payload,
                                        std::optional<uint32_t> lengthField) {
  if (!headerSet_) Header(1);
  lastRecord_ = uint32_t(bytes_.size());
  bytes_.resize(bytes_.size() + SS_REC_PAYLOAD, 0);
  bytes_[lastRecord_] = type;
  Put32(bytes_, lastRecord_ + SS_REC_LENGTH,
        lengthField.value_or(uint32_t(SS_REC_PAYLOAD + payload.size())));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

SaveStateBuilder& SaveStateBuilder::Vbt(const std::vector<uint8_t>& image) {
  return Raw(SS_RECORD_VBT, image);
}

std::vector<uint8_t> PciResourcesPayload(const PciResourcesDescription& pci) {
  std::vector<uint8_t> p(SS_PCI_PAYLOAD_SIZE, 0);
  Put64(p, SS_PCI_MMIO_BASE, pci.mmioBase);
  Put64(p, SS_PCI_APERTURE_BASE, pci.apertureBase);
  Put32(p, SS_PCI_IO_BASE, pci.ioBase);
  Put16(p, SS_PCI_GTT_RANGE_LIST, pci.gttRange.count);
  Put64(p, SS_PCI_GTT_RANGE_LIST + 4, pci.gttRange.base);
  Put64(p, SS_PCI_GTT_RANGE_LIST + 12, pci.gttRange.length);
  return p;
}

SaveStateBuilder& SaveStateBuilder::PciResources(const PciResourcesDescription& pci) {
  return Raw(SS_RECORD_PCI_RESOURCES, PciResourcesPayload(pci));
}

SaveStateBuilder& SaveStateBuilder::Aperture(const std::vector<ApertureBlockDescription>& blocks,
                                             bool terminate) {
  std::vector<uint8_t> p;
  for (const ApertureBlockDescription& b : blocks) {
    const size_t at = p.size();
    p.resize(at + SS_APERTURE_BLOCK_HEADER);
    Put32(p, at, b.offset);
    Put32(p, at + 4, uint32_t(b.data.size()));
    p.insert(p.end(), b.data.begin(), b.data.end());
  }
  if (terminate) {
    const size_t at = p.size();
    p.resize(at + 8, 0);
    Put32(p, at, SS_APERTURE_BLOCK_END);
  }
  return Raw(SS_RECORD_APERTURE, p);
}

std::vector<uint8_t> DisplayStatePayload(const DisplayStateDescription& d) {
  std::vector<uint8_t> p(SS_DS_PAYLOAD_SIZE, 0);
  const TimingDescription& t = d.timing;
  Put32(p, SS_DS_PIXEL_CLOCK, t.pixelClockKhz);
  Put32(p, SS_DS_H_ACTIVE, t.hActive);
  Put32(p, SS_DS_H_BLANK, MinusOne(t.hBlank));
  Put32(p, SS_DS_H_SYNC_OFFSET, t.hSyncOffset);
  Put32(p, SS_DS_H_SYNC_WIDTH, MinusOne(t.hSyncWidth));
  Put32(p, SS_DS_V_ACTIVE, t.vActive);
  Put32(p, SS_DS_V_BLANK, MinusOne(t.vBlank));
  Put32(p, SS_DS_V_SYNC_OFFSET, t.vSyncOffset);
  Put32(p, SS_DS_V_SYNC_WIDTH, MinusOne(t.vSyncWidth));
  p[SS_DS_INTERLACE] = t.interlace;
  p[SS_DS_H_POLARITY] = t.hSyncPolarity;
  p[SS_DS_V_POLARITY] = t.vSyncPolarity;
  Put32(p, SS_DS_WIDTH, d.width);
  Put32(p, SS_DS_HEIGHT, d.height);
  Put32(p, SS_DS_BPP, d.bitsPerPixel);
  Put32(p, SS_DS_PIXEL_FORMAT, d.pixelFormat);
  Put32(p, SS_DS_PALETTE_FLAG, d.loadPalette ? 1 : 0);
  Put16(p, SS_DS_SCALING_MODE, d.scalingMode);
  Put16(p, SS_DS_PIPE, d.pipe);
  for (size_t i = 0; i < d.palette.size(); ++i) Put32(p, SS_DS_PALETTE + 4 * i, d.palette[i]);
  Put32(p, SS_DS_SURFACE_ADDRESS, d.surfaceAddress);
  Put32(p, SS_DS_TILED_OFFSET, d.tiledOffset);
  return p;
}

SaveStateBuilder& SaveStateBuilder::DisplayState(const DisplayStateDescription& display) {
  return Raw(SS_RECORD_DISPLAY_STATE, DisplayStatePayload(display));
}

SaveStateBuilder& SaveStateBuilder::End() { return Raw(SS_RECORD_END, {}); }

std::vector<uint8_t> SaveStateBuilder::Build() const {
  std::vector<uint8_t> out = bytes_;
  if (!headerSet_) {
    Put32(out, SS_HDR_SIGNATURE, SAVE_STATE_SIGNATURE);
    Put32(out, SS_HDR_OPTIONS, 1);
    Put32(out, SS_HDR_STATUS, SS_STATUS_VALID);
  }
  return out;
}

std::vector<uint8_t> BuildSaveState(const SaveStateDescription& d) {
  SaveStateBuilder b;
  b.Header(d.stateMode, d.singleBlock, d.singleBlockMarker, d.valid);
  if (d.displayLit) b.StatusWord((d.valid ? SS_STATUS_VALID : 0) | SS_STATUS_DISPLAY_LIT);
  if (d.vbtImage) b.Vbt(*d.vbtImage);
  if (d.pci) b.PciResources(*d.pci);
  if (d.aperture) b.Aperture(*d.aperture);
  for (const DisplayStateDescription& display : d.displays) b.DisplayState(display);
  b.End();
  return b.Build();
}

}  // namespace tools
