/*
 * Assembles a save state blob as a header followed by appended records. The builder's methods
 * patch header fields in place and pass every record through Raw, which appends it to the same
 * byte vector, so call order is record order. Payloads start zeroed and are filled at the offsets
 * of the layout header, leaving unset fields at zero. BuildSaveState drives the whole sequence
 * from one description.
 */
#include "tools/builders/save_state_builder.h"

#include "tools/builders/le_bytes.h"
#include "tools/builders/save_state_layout.h"

namespace tools {

namespace ss = save_state;

namespace {

// Sizes are stored less one, so a blank of 160 becomes 159. Zero stays 0 instead of wrapping to
// 0xFFFFFFFF, which makes 0 and 1 read the same in the blob.
uint32_t MinusOne(uint32_t v) { return v == 0 ? 0 : v - 1; }

}  // namespace

SaveStateBuilder& SaveStateBuilder::Header(uint32_t stateMode, bool singleBlock, uint64_t marker,
                                           bool valid) {
  Put32(bytes_, ss::kSignatureAt, ss::kSignature);
  Put32(bytes_, ss::kOptionsAt, (stateMode & ss::kStateModeMask) |
                                    (singleBlock ? ss::kSingleBlockFlag : 0));
  Put32(bytes_, ss::kStatusAt, valid ? ss::kStatusValid : 0);
  Put64(bytes_, ss::kMarkerAt, marker);
  headerSet_ = true;
  return *this;
}

// Call this after Header, or after a first record: Header writes the signature again, and Raw and
// Build fill in a default header as long as Header has not run.
SaveStateBuilder& SaveStateBuilder::Signature(uint32_t signature) {
  Put32(bytes_, ss::kSignatureAt, signature);
  return *this;
}

SaveStateBuilder& SaveStateBuilder::StatusWord(uint32_t status) {
  Put32(bytes_, ss::kStatusAt, status);
  return *this;
}

// Appends one record: its header, then the payload unpadded. A given lengthField changes only the
// declared length, never the bytes appended, so a record can be made to disagree with its size.
SaveStateBuilder& SaveStateBuilder::Raw(uint8_t type, const std::vector<uint8_t>& payload,
                                        std::optional<uint32_t> lengthField) {
  if (!headerSet_) Header(1);
  // Kept as an offset, not a pointer, because the resize below may move the bytes.
  lastRecord_ = uint32_t(bytes_.size());
  bytes_.resize(bytes_.size() + ss::kRecordPayloadAt, 0);
  bytes_[lastRecord_ + ss::kRecordTypeAt] = type;
  // The length counts the record's own header too, so a record with no payload, such as End's,
  // declares kRecordPayloadAt.
  Put32(bytes_, lastRecord_ + ss::kRecordLengthAt,
        lengthField.value_or(uint32_t(ss::kRecordPayloadAt + payload.size())));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

SaveStateBuilder& SaveStateBuilder::Vbt(const std::vector<uint8_t>& image) {
  return Raw(ss::kRecordVbt, image);
}

std::vector<uint8_t> PciResourcesPayload(const PciResourcesDescription& pci) {
  std::vector<uint8_t> p(ss::kPciPayloadSize, 0);
  Put64(p, ss::kPciMmioBaseAt, pci.mmioBase);
  Put64(p, ss::kPciApertureBaseAt, pci.apertureBase);
  Put32(p, ss::kPciIoBaseAt, pci.ioBase);
  // The count is stored as given, but just one base and length are written whatever it says.
  Put16(p, ss::kPciGttRangeAt + ss::kRangeCountAt, pci.gttRange.count);
  Put64(p, ss::kPciGttRangeAt + ss::kRangeBaseAt, pci.gttRange.base);
  Put64(p, ss::kPciGttRangeAt + ss::kRangeLengthAt, pci.gttRange.length);
  return p;
}

SaveStateBuilder& SaveStateBuilder::PciResources(const PciResourcesDescription& pci) {
  return Raw(ss::kRecordPci, PciResourcesPayload(pci));
}

SaveStateBuilder& SaveStateBuilder::Aperture(const std::vector<ApertureBlockDescription>& blocks,
                                             bool terminate) {
  std::vector<uint8_t> p;
  for (const ApertureBlockDescription& b : blocks) {
    const size_t at = p.size();
    // Blocks are packed back to back, each with its offset, its data size and then the data. The
    // next block starts right after the data, with no alignment.
    p.resize(at + ss::kApertureBlockHeader);
    Put32(p, at, b.offset);
    Put32(p, at + 4, uint32_t(b.data.size()));
    p.insert(p.end(), b.data.begin(), b.data.end());
  }
  if (terminate) {
    const size_t at = p.size();
    // The terminator takes 8 bytes: the end marker where a block has its offset, and a zero size.
    p.resize(at + 8, 0);
    Put32(p, at, ss::kApertureEndMarker);
  }
  return Raw(ss::kRecordAperture, p);
}

std::vector<uint8_t> DisplayStatePayload(const DisplayStateDescription& d) {
  std::vector<uint8_t> p(ss::kDisplayPayloadSize, 0);
  const TimingDescription& t = d.timing;
  Put32(p, ss::kDisplayPixelClockAt, t.pixelClockKhz);
  Put32(p, ss::kDisplayHActiveAt, t.hActive);
  // Blanks and sync widths go in less one, while the active sizes and sync offsets go in
  // unchanged.
  Put32(p, ss::kDisplayHBlankAt, MinusOne(t.hBlank));
  Put32(p, ss::kDisplayHSyncOffsetAt, t.hSyncOffset);
  Put32(p, ss::kDisplayHSyncWidthAt, MinusOne(t.hSyncWidth));
  Put32(p, ss::kDisplayVActiveAt, t.vActive);
  Put32(p, ss::kDisplayVBlankAt, MinusOne(t.vBlank));
  Put32(p, ss::kDisplayVSyncOffsetAt, t.vSyncOffset);
  Put32(p, ss::kDisplayVSyncWidthAt, MinusOne(t.vSyncWidth));
  p[ss::kDisplayInterlaceAt] = t.interlace;
  p[ss::kDisplayHPolarityAt] = t.hSyncPolarity;
  p[ss::kDisplayVPolarityAt] = t.vSyncPolarity;
  Put32(p, ss::kDisplayWidthAt, d.width);
  Put32(p, ss::kDisplayHeightAt, d.height);
  Put32(p, ss::kDisplayBppAt, d.bitsPerPixel);
  Put32(p, ss::kDisplayPixelFormatAt, d.pixelFormat);
  Put32(p, ss::kDisplayPaletteFlagAt, d.loadPalette ? 1 : 0);
  Put16(p, ss::kDisplayScalingModeAt, d.scalingMode);
  Put16(p, ss::kDisplayPipeAt, d.pipe);
  for (size_t i = 0; i < d.palette.size(); ++i) Put32(p, ss::kDisplayPaletteAt + 4 * i, d.palette[i]);
  Put32(p, ss::kDisplaySurfaceAt, d.surfaceAddress);
  Put32(p, ss::kDisplayTiledOffsetAt, d.tiledOffset);
  return p;
}

SaveStateBuilder& SaveStateBuilder::DisplayState(const DisplayStateDescription& display) {
  return Raw(ss::kRecordDisplay, DisplayStatePayload(display));
}

SaveStateBuilder& SaveStateBuilder::End() { return Raw(ss::kRecordEnd, {}); }

// Works on a copy, so the builder can go on adding records afterwards. The default header is
// needed only when neither Header nor a record came first, and no end record is added here.
std::vector<uint8_t> SaveStateBuilder::Build() const {
  std::vector<uint8_t> out = bytes_;
  if (!headerSet_) {
    Put32(out, ss::kSignatureAt, ss::kSignature);
    Put32(out, ss::kOptionsAt, 1);
    Put32(out, ss::kStatusAt, ss::kStatusValid);
  }
  return out;
}

std::vector<uint8_t> BuildSaveState(const SaveStateDescription& d) {
  SaveStateBuilder b;
  b.Header(d.stateMode, d.singleBlock, d.singleBlockMarker, d.valid);
  // StatusWord replaces the whole word Header wrote, so the valid bit has to be given again along
  // with the lit bit.
  if (d.displayLit) b.StatusWord((d.valid ? ss::kStatusValid : 0) | ss::kStatusDisplayLit);
  if (d.vbtImage) b.Vbt(*d.vbtImage);
  if (d.pci) b.PciResources(*d.pci);
  if (d.aperture) b.Aperture(*d.aperture);
  for (const DisplayStateDescription& display : d.displays) b.DisplayState(display);
  b.End();
  return b.Build();
}

}  // namespace tools
