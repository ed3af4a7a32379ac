/*
 * Turns control register writes into timed AUX transactions. The constructor hooks the control and
 * data registers of each channel; a write with the send bit set enters Start, which copies the
 * request, gets its outcome from Exchange at once and books Land on the virtual clock for the time
 * the exchange would finish. In between, the channel holds the finished result privately and its
 * busy flag keeps a second send from starting. Land then publishes the reply bytes and status bits
 * to the registers.
 */
#include "sim/display/aux_controllers.h"

#include <fmt/format.h>

#include "sim/display/side_channel_map.h"
#include "sim/machine.h"

namespace sim {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  return out;
}

// Renders a request for the log from its header: command in the high nibble of byte 0, a 20-bit
// address in the rest of bytes 0 to 2, length minus one in byte 3. For example 90 00 00 0f reads
// as a native read at 0x00000, length 16. A three-byte message has no length byte and shows length
// 0; anything shorter is only dumped.
std::string DescribeRequest(const std::vector<uint8_t>& m) {
  if (m.size() < 3) return fmt::format("{}-byte message [{}]", m.size(), Hex(m));
  const uint32_t command = m[0] >> 4;
  const uint32_t address = (uint32_t(m[0] & 0xF) << 16) | (m[1] << 8) | m[2];
  const uint32_t length = m.size() >= 4 ? m[3] + 1u : 0u;
  std::string text;
  if (command & 0x8) {
    text = fmt::format("native {} {:#07x} length {}", (command & 1) ? "read" : "write", address,
                       length);
  } else {
    text = fmt::format("I2C {}{} {:#04x} length {}", (command & 3) == 1 ? "read" : "write",
                       (command & 4) ? " (MOT)" : "", address, length);
  }
  return fmt::format("{} [{}]", text, Hex(m));
}

AuxReply Unanswered(AuxReply::Outcome outcome, std::string description) {
  AuxReply reply;
  reply.outcome = outcome;
  reply.description = std::move(description);
  return reply;
}

}  // namespace

// A 4-byte request takes 16 + 4 + 32 + 4 = 56 us, so 56000 ns. Zero bytes still cost the 24 us of
// framing.
uint64_t AuxControllers::WireTimeNs(uint32_t bytes) {
  // 16 precharge and sync zeros, the 4 us sync end, 8 us a byte, 4 us stop.
  return (16 + 4 + 8 * uint64_t(bytes) + 4) * 1000;
}

uint64_t AuxControllers::TimeoutNs(uint32_t timerSelect) {
  static constexpr uint64_t kUs[4] = {400, 600, 800, 1600};
  // The mask lets Start pass the control word merely shifted down, with other fields still above
  // the two timer bits.
  return kUs[timerSelect & 3] * 1000;
}

// The hooks capture this and a channel index, so the object must stay at its address while the
// register file can call them.
AuxControllers::AuxControllers(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  for (uint32_t i = 0; i < channels_.size(); ++i) {
    Channel& ch = channels_[i];
    ch.control = regs::kAuxControl[i];
    ch.track = fmt::format("aux/port {}", regs::kAuxPortName[i]);
    mmio.Hook(ch.control,
              RegisterHook{
                  [this, i](uint32_t, uint32_t stored) {
                    // Busy is merged in on reads only. Since the write hook strips the send bit
                    // from the stored word, clearing the flag in Land is enough to make it read 0.
                    return channels_[i].busy ? (stored | regs::kAuxSendBusy) : stored;
                  },
                  [this, i](uint32_t, uint32_t value, uint32_t& stored) {
                    // Status bits clear when written 1; the send bit is not
                    // stored (busy is the channel's own state).
                    stored = (value & ~(regs::kAuxWriteOneToClear | regs::kAuxSendBusy)) |
                             (stored & regs::kAuxWriteOneToClear & ~value);
                    // Start gets the merged word, so size, divider and timer written together with
                    // the send bit apply to this message. A send while busy starts nothing, though
                    // its other fields are stored.
                    if ((value & regs::kAuxSendBusy) != 0 && !channels_[i].busy) Start(i, stored);
                  }});
    for (uint32_t d = 0; d < regs::kAuxDataCount; ++d) {
      mmio.Hook(ch.control + 4 + 4 * d,
                RegisterHook{nullptr, [this, i](uint32_t offset, uint32_t value, uint32_t& stored) {
                               stored = value;
                               // The write is kept either way. It cannot alter the request in
                               // flight, because Start has already copied the bytes out.
                               if (!channels_[i].busy) return;
                               // The reply will land over it.
                               const uint64_t now = machine_.Clock().Now();
                               const std::string text = fmt::format(
                                   "data register {:#x} written while a message is on the wire",
                                   offset);
                               machine_.Log().AddEvent(now, "aux",
                                                       fmt::format("AUX {}: {}",
                                                                   regs::kAuxPortName[i], text));
                               machine_.Log().Instant(now, channels_[i].track, text);
                             }});
    }
  }
}

// Replaces and destroys any sink already on the channel, which ends references to the old one. A
// channel above 3 throws from at().
DpSink& AuxControllers::Plug(uint32_t channel) {
  Channel& ch = channels_.at(channel);
  ch.sink = std::make_unique<DpSink>();
  machine_.Display().Ports().ConnectSink(channel, *ch.sink);  // the link it trains on
  return *ch.sink;
}

// A message already on the wire still completes with the reply Start obtained; later ones find no
// sink and time out.
void AuxControllers::Unplug(uint32_t channel) { channels_.at(channel).sink.reset(); }

// Checks run in order of precedence: a zero divider ends in a timeout even if the size is bad too,
// and a bad size gives a receive error whether or not a sink is plugged in.
AuxReply AuxControllers::Exchange(Channel& ch, uint32_t stored, const std::vector<uint8_t>& message,
                                  uint64_t arrivalNs) {
  if ((stored & regs::kAuxDividerMask) == 0) {
    return Unanswered(AuxReply::Outcome::NoReply, "not sent: bit-clock divider 0, times out");
  }
  if (message.empty()) {
    const uint32_t size = (stored & regs::kAuxSizeMask) >> regs::kAuxSizeShift;
    return Unanswered(AuxReply::Outcome::ReceiveError, fmt::format("message size {} refused", size));
  }
  if (!ch.sink) return Unanswered(AuxReply::Outcome::NoReply, "no reply (nothing plugged in)");
  return ch.sink->Handle(message, arrivalNs);
}

// Decides the whole outcome now and delays only its visibility. The caller must have checked that
// the channel is idle, since completion and replyBytes hold one result at a time.
void AuxControllers::Start(uint32_t index, uint32_t stored) {
  Channel& ch = channels_[index];
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t size = (stored & regs::kAuxSizeMask) >> regs::kAuxSizeShift;
  const uint64_t now = machine_.Clock().Now();
  ++ch.messages;
  ch.busy = true;

  // A size the data registers cannot hold sends nothing.
  std::vector<uint8_t> message;
  // An oversized request fails the loop condition at once and leaves the message empty, just as
  // size 0 does; Exchange refuses both.
  for (uint32_t b = 0; size <= 4 * regs::kAuxDataCount && b < size; ++b) {
    const uint32_t word = mmio.Peek(ch.control + 4 + 4 * (b / 4));
    // Bytes are packed most significant first: byte 5 comes from bits 23:16 of the second data
    // register.
    message.push_back(uint8_t(word >> (24 - 8 * (b % 4))));
  }
  // Nothing leaves the controller without a bit clock or with a bad size.
  const bool sent = (stored & regs::kAuxDividerMask) != 0 && !message.empty();
  const uint64_t requestNs = sent ? WireTimeNs(size) : 0;
  AuxReply reply = Exchange(ch, stored, message, now + requestNs);
  // The tap runs before the outcome is examined, so its changes also decide the status bits, the
  // timing and the reply count. The sink has already acted on the request by then.
  if (tap_ && sent) tap_(index, message, reply);

  uint64_t doneAt = now + requestNs;
  switch (reply.outcome) {
    case AuxReply::Outcome::NoReply:
      ch.completion = regs::kAuxDone | regs::kAuxTimeoutError;
      doneAt += TimeoutNs(stored >> regs::kAuxTimerSelectShift);
      reply.bytes.clear();
      break;
    case AuxReply::Outcome::ReceiveError:
      ch.completion = regs::kAuxDone | regs::kAuxReceiveError;
      // The damaged reply still occupies the wire, so its length must be counted before the bytes
      // are dropped. Empty replyBytes make Land leave the data registers alone.
      doneAt += WireTimeNs(uint32_t(reply.bytes.size()));
      reply.bytes.clear();
      break;
    case AuxReply::Outcome::Reply:
      ++ch.replies;
      // Cut to what the data registers hold before the size goes into the completion bits, so that
      // the reported size matches what lands.
      if (reply.bytes.size() > 4 * regs::kAuxDataCount) reply.bytes.resize(4 * regs::kAuxDataCount);
      ch.completion = regs::kAuxDone | (uint32_t(reply.bytes.size()) << regs::kAuxSizeShift);
      doneAt += WireTimeNs(uint32_t(reply.bytes.size()));
      break;
  }
  ch.replyBytes = std::move(reply.bytes);

  const std::string request =
      message.empty() ? fmt::format("message size {}", size) : DescribeRequest(message);
  machine_.Log().AddEvent(
      now, "aux",
      fmt::format("AUX {}: {} -> {}{}", regs::kAuxPortName[index], request, reply.description,
                  ch.replyBytes.empty() ? "" : " [" + Hex(ch.replyBytes) + "]"));
  machine_.Log().Begin(now, ch.track, request);
  // Only the index is captured; Land finds the result in the channel and closes the log span begun
  // above.
  machine_.Clock().At(doneAt, [this, index](uint64_t at) { Land(index, at); });
}

void AuxControllers::Land(uint32_t index, uint64_t atNs) {
  Channel& ch = channels_[index];
  RegisterFile& mmio = machine_.Gfx().Mmio();
  ch.busy = false;
  // The reply overwrites the registers it fills; the rest keep the request.
  for (uint32_t d = 0; 4 * d < ch.replyBytes.size(); ++d) {
    // Starting from zero pads a partial last word: a 5-byte reply puts its fifth byte in bits
    // 31:24 of the second register and zeros below.
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      const size_t at = 4 * d + b;
      if (at < ch.replyBytes.size()) word |= uint32_t(ch.replyBytes[at]) << (24 - 8 * b);
    }
    mmio.Poke(ch.control + 4 + 4 * d, word);
  }
  // The size field now holds the size of the reply received.
  mmio.Poke(ch.control, (mmio.Peek(ch.control) & ~regs::kAuxSizeMask) | ch.completion);
  // Done is set in all three outcomes, so the error bits must be tested to tell them apart.
  const char* how = (ch.completion & regs::kAuxTimeoutError) != 0   ? "timeout"
                    : (ch.completion & regs::kAuxReceiveError) != 0 ? "receive error"
                                                                     : "reply";
  machine_.Log().End(atNs, ch.track, how);
}

}  // namespace sim
