// EDID base blocks made to measure for the mode-list tests: detailed timing
// descriptors at chosen slots, established and standard timing bytes, the
// header and the checksum, each at its byte offset in the VESA layout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace edid_blocks {

struct Dtd {
  uint32_t clock;  // 10 kHz units
  uint32_t ha, hb, hso, hsw, va, vb, vso, vsw;
  uint8_t flags = 0x1E;
};

inline std::array<uint8_t, 18> DtdBytes(const Dtd& d) {
  std::array<uint8_t, 18> b{};
  b[0] = uint8_t(d.clock);
  b[1] = uint8_t(d.clock >> 8);
  b[2] = uint8_t(d.ha);
  b[3] = uint8_t(d.hb);
  b[4] = uint8_t(((d.ha >> 8) << 4) | (d.hb >> 8));
  b[5] = uint8_t(d.va);
  b[6] = uint8_t(d.vb);
  b[7] = uint8_t(((d.va >> 8) << 4) | (d.vb >> 8));
  b[8] = uint8_t(d.hso);
  b[9] = uint8_t(d.hsw);
  b[10] = uint8_t(((d.vso & 0xF) << 4) | (d.vsw & 0xF));
  b[11] = uint8_t(((d.hso >> 8) << 6) | ((d.hsw >> 8) << 4) | ((d.vso >> 4) << 2) | (d.vsw >> 4));
  b[17] = d.flags;
  return b;
}

// 1920 x 1080 at 148.5 MHz, and 1024 x 768 at 65 MHz.
inline constexpr Dtd k1080p{14850, 1920, 280, 88, 44, 1080, 45, 4, 5, 0x1E};
inline constexpr Dtd k768{6500, 1024, 320, 24, 136, 768, 38, 3, 6, 0x18};

class Block {
 public:
  Block() {
    bytes_.fill(0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) bytes_[i] = header[i];
    bytes_[0x12] = 1;
    bytes_[0x13] = 4;
    for (int i = 0; i < 16; ++i) bytes_[0x26 + i] = 0x01;  // no standard timings
  }
  // Descriptor slot 0 to 3 (offsets 0x36, 0x48, 0x5A, 0x6C).
  Block& Descriptor(int slot, const Dtd& d) {
    const auto b = DtdBytes(d);
    for (int i = 0; i < 18; ++i) bytes_[0x36 + 18 * slot + i] = b[i];
    return *this;
  }
  Block& Established(uint8_t byte23, uint8_t byte24) {
    bytes_[0x23] = byte23;
    bytes_[0x24] = byte24;
    return *this;
  }
  Block& Standard(int index, uint8_t x, uint8_t info) {
    bytes_[0x26 + 2 * index] = x;
    bytes_[0x27 + 2 * index] = info;
    return *this;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(bytes_.begin(), bytes_.end());
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = uint8_t(sum + out[i]);
    out[127] = uint8_t(0x100 - sum);
    return out;
  }

 private:
  std::array<uint8_t, 128> bytes_;
};

}  // namespace edid_blocks
