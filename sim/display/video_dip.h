// The video data island packets of transcoders A to C, as far as the AVI
// infoframe goes: the enable in the control register and the frame in the
// eight data registers, decoded as CEA-861 lays it out (packet header:
// type, version, length; a byte the hardware does not send; then the
// checksum and the payload bytes). Loading data while the infoframe is
// enabled is a rule violation (the sink may take a torn frame), and so is
// enabling a frame that is not valid. Tracks "infoframe/A" to "/C":
// level 1 while the AVI infoframe is sent (label: what it says, or why it
// is not valid), 0 when it stops.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Machine;

struct AviInfoframe {
  bool enabled = false;
  bool valid = false;
  std::string problem;  // why it is not valid
  std::array<uint8_t, 32> bytes{};
  uint8_t type = 0, version = 0, length = 0;
  uint8_t colourSpace = 0;  // PB1 bits 6:5: 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4
  uint8_t videoCode = 0;    // PB4 bits 6:0, the CEA-861 video identification code
  // "AVI v2, RGB, VIC 0", or the problem.
  std::string Describe() const;
};

const char* ColourSpaceName(uint8_t colourSpace);

class VideoDips {
 public:
  explicit VideoDips(Machine& machine);
  VideoDips(const VideoDips&) = delete;
  VideoDips& operator=(const VideoDips&) = delete;

  // Transcoder 0 to 2 = A to C; nothing enabled for any other.
  AviInfoframe Avi(uint32_t transcoder) const;
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  void ControlWritten(uint32_t transcoder, uint32_t old, uint32_t value);
  void DataWritten(uint32_t transcoder, uint32_t word);
  void Violation(uint32_t transcoder, const std::string& what);

  Machine& machine_;
  std::vector<std::string> violations_;
};

// The AVI infoframe in 32 bytes as the data registers hold it.
AviInfoframe DecodeAviInfoframe(const std::array<uint8_t, 32>& bytes);

}  // namespace sim
