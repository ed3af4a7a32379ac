#include "sim/vga.h"

namespace sim {

uint32_t Vga::PortRead(uint16_t port, int /*width*/) {
  switch (port) {
    case kMiscOutputRead: return misc_;
    case kSequencerIndex: return index_;
    case kSequencerData: return sequencer_[index_ & 7];
    default: return 0xFF;
  }
}

void Vga::PortWrite(uint16_t port, int /*width*/, uint32_t value) {
  switch (port) {
    case kMiscOutputWrite: misc_ = uint8_t(value); break;
    case kSequencerIndex: index_ = uint8_t(value); break;
    case kSequencerData: sequencer_[index_ & 7] = uint8_t(value); break;
    default: break;
  }
}

}  // namespace sim
