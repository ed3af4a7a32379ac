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

std::string DescribeRequest(const std::vector<uint8_t>& m) {
  if (m.size() < 3) return fmt::format("{}-byte message [{}]", m.size(), Hex(m));
  const uint32_t command = m[0] >> 4;
  const uint32_t address = (uint32_t(m[0] & 0xF) << 16) | (m[1] << 8) | m[2];
  const uint32_t length = m.size() >= 4 ? m[3] + 1u : 0u;
  if (command & 0x8) {
    return fmt::format("native {} {:#07x} length {}", (command & 1) ? "read" : "write", address,
                       length);
  }
  return fmt::format("I2C {}{} {:#04x} length {}", (command & 3) == 1 ? "read" : "write",
                     (command & 4) ? " (MOT)" : "", address, length);
}

}  // namespace

uint64_t AuxControllers::WireTimeNs(uint32_t bytes) {
  // 16 precharge and sync zeros, the 4 us sync end, 8 us a byte, 4 us stop.
  return (16 + 4 + 8 * uint64_t(bytes) + 4) * 1000;
}

uint64_t AuxControllers::TimeoutNs(uint32_t timerSelect) {
  static constexpr uint64_t kUs[4] = {400, 600, 800, 1600};
  return kUs[timerSelect & 3] * 1000;
}

AuxControllers::AuxControllers(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  for (uint32_t i = 0; i < channels_.size(); ++i) {
    Channel& ch = channels_[i];
    ch.control = regs::kAuxControl[i];
    mmio.Hook(ch.control,
              RegisterHook{
                  [this, i](uint32_t offset, uint32_t) {
                    Settle(i);
                    const uint32_t value = machine_.Gfx().Mmio().Peek(offset);
                    return channels_[i].busy ? (value | regs::kAuxSendBusy) : value;
                  },
                  [this, i](uint32_t, uint32_t value, uint32_t& stored) {
                    Settle(i);
                    // Status bits clear when written 1; the send bit is not
                    // stored (busy is the channel's own state).
                    stored = (value & ~(regs::kAuxWriteOneToClear | regs::kAuxSendBusy)) |
                             (stored & regs::kAuxWriteOneToClear & ~value);
                    if ((value & regs::kAuxSendBusy) != 0 && !channels_[i].busy) Start(i, stored);
                  }});
    for (uint32_t d = 0; d < regs::kAuxDataCount; ++d) {
      mmio.Hook(ch.control + 4 + 4 * d,
                RegisterHook{[this, i](uint32_t offset, uint32_t) {
                               Settle(i);
                               return machine_.Gfx().Mmio().Peek(offset);
                             },
                             nullptr});
    }
  }
}

DpSink& AuxControllers::Plug(uint32_t channel) {
  Channel& ch = channels_.at(channel);
  ch.sink = std::make_unique<DpSink>();
  return *ch.sink;
}

void AuxControllers::Unplug(uint32_t channel) { channels_.at(channel).sink.reset(); }

void AuxControllers::Start(uint32_t index, uint32_t stored) {
  Channel& ch = channels_[index];
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t size = (stored & regs::kAuxSizeMask) >> regs::kAuxSizeShift;
  const uint64_t now = machine_.Clock().Now();
  ++ch.messages;
  ch.busy = true;
  ch.replyBytes.clear();

  std::vector<uint8_t> message;
  for (uint32_t b = 0; b < size && b < 4 * regs::kAuxDataCount; ++b) {
    const uint32_t word = mmio.Peek(ch.control + 4 + 4 * (b / 4));
    message.push_back(uint8_t(word >> (24 - 8 * (b % 4))));
  }
  const uint64_t timeout = TimeoutNs(stored >> regs::kAuxTimerSelectShift);
  const std::string port = fmt::format("AUX {}", regs::kAuxPortName[index]);

  if ((stored & regs::kAuxDividerMask) == 0) {
    // No bit clock: nothing leaves the controller and nothing comes back.
    ch.completion = regs::kAuxDone | regs::kAuxTimeoutError;
    ch.doneAt = now + timeout;
    machine_.Log().AddEvent(now, "aux",
                            fmt::format("{}: started with bit-clock divider 0, times out", port));
    return;
  }
  if (size == 0 || size > 4 * regs::kAuxDataCount) {
    ch.completion = regs::kAuxDone | regs::kAuxReceiveError;
    ch.doneAt = now + WireTimeNs(0);
    machine_.Log().AddEvent(now, "aux", fmt::format("{}: message size {} refused", port, size));
    return;
  }

  const uint64_t requestNs = WireTimeNs(size);
  AuxReply reply;
  if (ch.sink) {
    reply = ch.sink->Handle(message);
  } else {
    reply.outcome = AuxReply::Outcome::NoReply;
    reply.description = "no reply (nothing plugged in)";
  }
  if (tap_) tap_(index, message, reply);
  switch (reply.outcome) {
    case AuxReply::Outcome::NoReply:
      ch.completion = regs::kAuxDone | regs::kAuxTimeoutError;
      ch.doneAt = now + requestNs + timeout;
      break;
    case AuxReply::Outcome::ReceiveError:
      ch.completion = regs::kAuxDone | regs::kAuxReceiveError;
      ch.doneAt = now + requestNs + WireTimeNs(uint32_t(reply.bytes.size()));
      break;
    case AuxReply::Outcome::Reply:
      if (reply.bytes.size() > 4 * regs::kAuxDataCount) reply.bytes.resize(4 * regs::kAuxDataCount);
      ch.completion = regs::kAuxDone |
                      (uint32_t(reply.bytes.size()) << regs::kAuxSizeShift);
      ch.replyBytes = reply.bytes;
      ch.doneAt = now + requestNs + WireTimeNs(uint32_t(reply.bytes.size()));
      break;
  }
  machine_.Log().AddEvent(now, "aux",
                          fmt::format("{}: {} [{}] -> {}{}", port, DescribeRequest(message),
                                      Hex(message), reply.description,
                                      reply.bytes.empty() ? "" : " [" + Hex(reply.bytes) + "]"));
}

void AuxControllers::Settle(uint32_t index) {
  Channel& ch = channels_[index];
  if (!ch.busy || machine_.Clock().Now() < ch.doneAt) return;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  ch.busy = false;
  if (!ch.replyBytes.empty()) {
    for (uint32_t d = 0; d < regs::kAuxDataCount; ++d) {
      uint32_t word = 0;
      for (uint32_t b = 0; b < 4; ++b) {
        const size_t at = 4 * d + b;
        if (at < ch.replyBytes.size()) word |= uint32_t(ch.replyBytes[at]) << (24 - 8 * b);
      }
      if (4 * d < ch.replyBytes.size()) mmio.Poke(ch.control + 4 + 4 * d, word);
    }
  }
  // The size field now holds the size of the reply received.
  mmio.Poke(ch.control, (mmio.Peek(ch.control) & ~regs::kAuxSizeMask) | ch.completion);
}

}  // namespace sim
