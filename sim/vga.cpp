/*
 * Serves the ports from stored bytes: a write to the index port selects the sequencer register
 * that the data port then reaches, by its low three bits, so index 9 reaches register 1.
 */
#include "sim/vga.h"

#include "sim/clock.h"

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
    case kSequencerData: {
      const bool wasOff = ScreenOff();
      sequencer_[index_ & 7] = uint8_t(value);
      // Only the change from on to off is timed; writing the bit again while it is set keeps the
      // earlier time.
      if (!wasOff && ScreenOff() && clock_ != nullptr) screenOffAtNs_ = clock_->Now();
      break;
    }
    default: break;
  }
}

}  // namespace sim
