/*
 * Watches the control and AVI data registers of three transcoders through write hooks and turns
 * what is written into log tracks, events and a list of violations. The constructor installs the
 * hooks; each stores the new value and then calls ControlWritten or DataWritten, which look at the
 * registers through Peek. No decoded frame is kept: Avi gathers the data words and decodes them
 * anew at each call. The hooks capture this object's address, so it has to outlive every write to
 * those registers.
 */
#include "sim/display/video_dip.h"

#include <fmt/format.h>

#include "sim/display/video_dip_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint8_t kAviType = 0x82;
constexpr uint8_t kAviLength = 13;
// Byte offsets in the data registers: the three header bytes, a byte
// that is not sent, the checksum (PB0), then PB1 on.
constexpr size_t kHeaderBytes = 3;
constexpr size_t kChecksum = 4;
// PB0 is the checksum itself (byte 4), so PB13, the last byte of a 13-byte payload, is byte 17.
constexpr size_t PayloadByte(size_t n) { return kChecksum + n; }  // PB n

constexpr std::array<char, dipmap::kTranscoders> kName = {'A', 'B', 'C'};

std::string Track(uint32_t t) { return fmt::format("infoframe/{}", kName[t]); }

}  // namespace

const char* ColourSpaceName(uint8_t colourSpace) {
  switch (colourSpace) {
    case 0: return "RGB";
    case 1: return "YCbCr 4:2:2";
    case 2: return "YCbCr 4:4:4";
    default: return "a reserved colour space";
  }
}

std::string AviInfoframe::Describe() const {
  if (!valid) return problem;
  return fmt::format("AVI v{}, {}, VIC {}", version, ColourSpaceName(colourSpace), videoCode);
}

// The checks run from header to checksum and stop at the first failure, which leaves valid false
// and the reason in problem. The raw bytes and header fields are filled in either way, but
// colourSpace and videoCode stay 0 unless every check passes. The enabled flag is left for Avi to
// set.
AviInfoframe DecodeAviInfoframe(const std::array<uint8_t, 32>& bytes) {
  AviInfoframe f;
  f.bytes = bytes;
  f.type = bytes[0];
  f.version = bytes[1];
  f.length = bytes[2];
  if (f.type != kAviType) {
    f.problem = fmt::format("infoframe type {:#04x} is not AVI (0x82)", f.type);
    return f;
  }
  if (f.version != 2 && f.version != 3) {
    f.problem = fmt::format("AVI infoframe version {} is neither 2 nor 3", f.version);
    return f;
  }
  if (f.length != kAviLength) {
    f.problem = fmt::format("AVI infoframe length {} is not 13", f.length);
    return f;
  }
  // Byte 3 is left out of the sum because it is not sent. With header 82 02 0D (sum 0x91) and a
  // payload of zeros, the checksum must be 0x6F: the total is 0x100, whose low byte is 0.
  unsigned sum = 0;
  for (size_t i = 0; i < kHeaderBytes; ++i) sum += bytes[i];
  for (size_t n = 0; n <= kAviLength; ++n) sum += bytes[PayloadByte(n)];
  if ((sum & 0xFF) != 0) {
    f.problem = fmt::format("AVI infoframe checksum {:#04x} is wrong (the bytes sum to {:#04x}, not 0)",
                            bytes[kChecksum], sum & 0xFF);
    return f;
  }
  f.colourSpace = uint8_t((bytes[PayloadByte(1)] >> 5) & 3);
  f.videoCode = uint8_t(bytes[PayloadByte(4)] & 0x7F);
  f.valid = true;
  return f;
}

VideoDips::VideoDips(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  for (uint32_t t = 0; t < dipmap::kTranscoders; ++t) {
    mmio.Hook(dipmap::kControl[t],
              RegisterHook{nullptr, [this, t](uint32_t, uint32_t value, uint32_t& stored) {
                             // The old value has to be taken before the store overwrites it, since
                             // ControlWritten compares the two enable bits.
                             const uint32_t old = stored;
                             stored = value;
                             ControlWritten(t, old, value);
                           }});
    for (uint32_t w = 0; w < dipmap::kAviWords; ++w) {
      mmio.Hook(dipmap::kAviData[t] + 4 * w,
                RegisterHook{nullptr, [this, t, w](uint32_t, uint32_t value, uint32_t& stored) {
                               stored = value;
                               DataWritten(t, w);
                             }});
    }
  }
}

AviInfoframe VideoDips::Avi(uint32_t transcoder) const {
  // The default frame is neither enabled nor valid, and its problem text is empty.
  if (transcoder >= dipmap::kTranscoders) return AviInfoframe{};
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  std::array<uint8_t, 32> bytes{};
  for (uint32_t w = 0; w < dipmap::kAviWords; ++w) {
    const uint32_t v = mmio.Peek(dipmap::kAviData[transcoder] + 4 * w);
    // The low byte comes first: a first word of 0x000D0282 gives bytes 82 02 0D 00.
    for (uint32_t b = 0; b < 4; ++b) bytes[4 * w + b] = uint8_t(v >> (8 * b));
  }
  AviInfoframe f = DecodeAviInfoframe(bytes);
  f.enabled = (mmio.Peek(dipmap::kControl[transcoder]) & dipmap::kAviEnable) != 0;
  return f;
}

void VideoDips::Violation(uint32_t transcoder, const std::string& what) {
  const uint64_t now = machine_.Clock().Now();
  const std::string text = fmt::format("transcoder {} {}", kName[transcoder], what);
  // The list and the event name the transcoder in their text; the track gets the bare message, as
  // its own name already carries the letter.
  violations_.push_back(text);
  machine_.Log().AddEvent(now, "infoframe", text);
  machine_.Log().Instant(now, Track(transcoder), what);
}

void VideoDips::ControlWritten(uint32_t t, uint32_t old, uint32_t value) {
  const bool was = (old & dipmap::kAviEnable) != 0;
  const bool now = (value & dipmap::kAviEnable) != 0;
  // Only a change of the enable bit counts, so rewriting the register with the bit still set
  // neither logs nor checks the frame again.
  if (was == now) return;
  const uint64_t at = machine_.Clock().Now();
  if (!now) {
    machine_.Log().Level(at, Track(t), 0, "off");
    return;
  }
  const AviInfoframe f = Avi(t);
  machine_.Log().Level(at, Track(t), 1, f.Describe());
  machine_.Log().AddEvent(at, "infoframe", fmt::format("transcoder {} sends {}", kName[t], f.Describe()));
  if (!f.valid) Violation(t, "AVI infoframe enabled while not valid: " + f.problem);
}

void VideoDips::DataWritten(uint32_t t, uint32_t word) {
  // Each word written while enabled is a violation of its own, even if its value does not change:
  // reloading all eight gives eight.
  if ((machine_.Gfx().Mmio().Peek(dipmap::kControl[t]) & dipmap::kAviEnable) == 0) return;
  Violation(t, fmt::format("AVI data register {} written while the infoframe is sent: the sink "
                           "may take a torn frame", word));
}

}  // namespace sim
