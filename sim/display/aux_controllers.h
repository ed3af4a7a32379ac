// The four AUX controllers (CPU port A, PCH ports B to D). Writing the send
// bit sends the message in the data registers to the sink plugged into the
// port; busy reads 1 until the request and reply have crossed the wire at
// about 1 Mbit/s. When the reply arrives (on the virtual clock) it lands in
// the data registers and done is set with the received size, or the
// timeout error when nothing answered within the controller's timer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/dp_sink.h"

namespace sim {

class Machine;

class AuxControllers {
 public:
  explicit AuxControllers(Machine& machine);

  // channel 0 to 3 = ports A to D. The machine owns the sink.
  DpSink& Plug(uint32_t channel);
  void Unplug(uint32_t channel);
  DpSink* Sink(uint32_t channel) { return channels_.at(channel).sink.get(); }

  uint64_t Messages(uint32_t channel) const { return channels_.at(channel).messages; }
  // Messages a sink answered (a reply of any code; not a timeout or a
  // receive error).
  uint64_t Replies(uint32_t channel) const { return channels_.at(channel).replies; }
  bool Busy(uint32_t channel) const { return channels_.at(channel).busy; }

  // Sees every message that goes out on the wire with the reply it got
  // (the sink's, or none when nothing is plugged in) and may change that
  // reply: fault campaigns and fuzzers answer here.
  using ReplyTap = std::function<void(uint32_t channel, const std::vector<uint8_t>& request,
                                      AuxReply& reply)>;
  void SetReplyTap(ReplyTap tap) { tap_ = std::move(tap); }

  // Wire time of a message of n bytes at 1 Mbit/s, Manchester-coded, with
  // its precharge and sync pattern and the stop pattern.
  static uint64_t WireTimeNs(uint32_t bytes);
  // Reply timeout by the timer select field.
  static uint64_t TimeoutNs(uint32_t timerSelect);

 private:
  struct Channel {
    uint32_t control = 0;  // register offset
    std::string track;     // "aux/port A"
    std::unique_ptr<DpSink> sink;
    bool busy = false;
    uint32_t completion = 0;  // status bits set at done
    std::vector<uint8_t> replyBytes;
    uint64_t messages = 0;
    uint64_t replies = 0;
  };

  void Start(uint32_t index, uint32_t stored);
  // What comes back for a message: the one place a reply is produced.
  AuxReply Exchange(Channel& ch, uint32_t stored, const std::vector<uint8_t>& message,
                    uint64_t arrivalNs);
  void Land(uint32_t index, uint64_t atNs);

  Machine& machine_;
  std::array<Channel, 4> channels_;
  ReplyTap tap_;
};

}  // namespace sim
