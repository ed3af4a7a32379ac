/*
 * Answers AUX requests the way a DisplayPort sink does, one at a time through Handle(). A request
 * passes the responsive flag, a size check and the fault queue before the top bit of its first
 * byte sends it to Native(), which works on the DPCD map, or to I2c(), which works on the attached
 * bus. Native reads and writes also drive link training, so the order of training calls and
 * register accesses matters. An I2C transaction can stay open across several requests, and native
 * requests in between leave it untouched.
 */
#include "sim/devices/dp_sink.h"

#include <algorithm>

#include <fmt/format.h>

namespace sim {

DpSink::DpSink() {
  // A DP 1.2 sink: 5.4 GHz, four lanes with enhanced framing, downspread.
  SetDpcd(0x000, {0x12, 0x14, 0x84, 0x01, 0x00, 0x00});
}

// Goes through the single-byte overload, so a run that passes 0xFFFFF wraps round to address 0.
void DpSink::SetDpcd(uint32_t address, const std::vector<uint8_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) SetDpcd(uint32_t(address + i), values[i]);
}

uint8_t DpSink::Dpcd(uint32_t address) const {
  auto it = dpcd_.find(address & 0xFFFFF);
  return it == dpcd_.end() ? 0 : it->second;
}

// Two holders: edid_ is what Edid() returns, while requests over AUX read what is attached to the
// bus. Both have to be set together.
void DpSink::SetEdid(const std::vector<uint8_t>& edid) {
  edid_ = edid;
  i2c_.AttachEdid(edid);
}

// Decides whether a queued fault answers this request, and sets *kind only when it returns true.
// The first fault whose scope fits decides. With after = 2 and count = 1, two requests pass, the
// third gets the fault and removes it, and the fourth meets the next one in the queue.
bool DpSink::TakeFault(bool native, uint64_t atNs, AuxFaultKind* kind) {
  for (auto it = faults_.begin(); it != faults_.end();) {
    AuxFault& f = it->fault;
    if ((f.scope == AuxFaultScope::Native && !native) || (f.scope == AuxFaultScope::I2c && native)) {
      ++it;
      continue;
    }
    // Returning here, not moving on, keeps later faults of the same scope waiting until this one
    // has run its course.
    if (f.after > 0) {
      --f.after;
      return false;
    }
    if (f.forNs != 0) {
      if (!it->started) {
        it->started = true;
        it->startNs = atNs;
      }
      // The time runs from the first request the fault answered. With forNs = 1000 and a first
      // request at 5000, one at 5999 is still faulted; one at 6000 removes the fault and is
      // offered to the next in the queue.
      if (atNs - it->startNs >= f.forNs) {  // its time is over
        it = faults_.erase(it);
        continue;
      }
      *kind = f.kind;
      return true;
    }
    *kind = f.kind;
    // A count of 0 skips the decrement, so the fault stays until ClearFaults(). f refers into the
    // deque, which is why the kind is copied out before the erase.
    if (f.count != 0 && --f.count == 0) faults_.erase(it);
    return true;
  }
  return false;
}

AuxReply DpSink::Handle(const std::vector<uint8_t>& request, uint64_t atNs) {
  // Counts every request, including those that get no reply.
  ++requests_;
  AuxReply reply;
  if (!responsive_) {
    reply.outcome = AuxReply::Outcome::NoReply;
    reply.description = "no reply (sink not listening)";
    return reply;
  }
  // Answer() indexes the first three bytes, the command and the 20-bit address. The test also
  // comes before TakeFault(), so a stub of a request uses up no fault.
  if (request.size() < 3) {
    reply.outcome = AuxReply::Outcome::NoReply;
    reply.description = fmt::format("no reply ({}-byte request is not a request)", request.size());
    return reply;
  }
  const bool native = (request[0] & 0x80) != 0;
  AuxFaultKind fault;
  if (!TakeFault(native, atNs, &fault)) return Answer(request, kAuxMaxBurst);
  switch (fault) {
    case AuxFaultKind::Defer:
      reply.bytes = {native ? kAuxNativeDefer : kAuxI2cDefer};
      reply.description = native ? "DEFER (fault)" : "I2C DEFER (fault)";
      return reply;
    case AuxFaultKind::Nack:
      reply.bytes = {native ? kAuxNativeNack : kAuxI2cNack};
      reply.description = native ? "NACK (fault)" : "I2C NACK (fault)";
      return reply;
    case AuxFaultKind::NoReply:
      reply.outcome = AuxReply::Outcome::NoReply;
      reply.description = "no reply (fault)";
      return reply;
    case AuxFaultKind::ReceiveError:
      reply.outcome = AuxReply::Outcome::ReceiveError;
      reply.bytes = {kAuxAck};
      reply.description = "corrupted reply (fault)";
      return reply;
    case AuxFaultKind::ShortReply: {
      // The burst cap applies before halving: 16 bytes asked give 8, 200 also give 8, and 1 gives
      // an ACK with no data. Writes ignore the limit and are carried out in full.
      const uint32_t asked = request.size() >= 4 ? uint32_t(request[3]) + 1 : 0;
      reply = Answer(request, std::min(asked, kAuxMaxBurst) / 2);
      reply.description += " (short reply fault)";
      return reply;
    }
  }
  return reply;
}

// Splits the header: 90 02 02 (hex) is command 9 at address 0x00202. For I2C only the low seven
// address bits count.
AuxReply DpSink::Answer(const std::vector<uint8_t>& request, uint32_t maxData) {
  const uint8_t command = request[0] >> 4;
  const uint32_t address = (uint32_t(request[0] & 0x0F) << 16) | (request[1] << 8) | request[2];
  if ((command & 0x8) != 0) return Native(command, address, request, maxData);
  return I2c(command, uint8_t(address & 0x7F), request, maxData);
}

AuxReply DpSink::Native(uint8_t command, uint32_t address, const std::vector<uint8_t>& request,
                        uint32_t maxData) {
  AuxReply reply;
  if (request.size() < 4) {
    reply.bytes = {kAuxNativeNack};
    reply.description = "NACK (native request without a length)";
    return reply;
  }
  const uint32_t length = uint32_t(request[3]) + 1;
  if (command == 0x9) {
    // Has to run before the bytes are collected, since training fills in the status registers
    // here. It gets the full length even when a short reply returns less.
    training_.BeforeRead(address, length);
    const uint32_t given = std::min(length, maxData);
    reply.bytes.push_back(kAuxAck);
    for (uint32_t i = 0; i < given; ++i) reply.bytes.push_back(Dpcd(address + i));
    reply.description = given == length ? fmt::format("ACK, {} bytes", length)
                                        : fmt::format("ACK, {} of {} bytes", given, length);
    return reply;
  }
  if (command == 0x8) {
    // Checked before anything is stored, so a write with the wrong length changes no register.
    if (request.size() != 4 + length) {
      reply.bytes = {kAuxNativeNack};
      reply.description =
          fmt::format("NACK ({} data bytes announced, {} sent)", length, request.size() - 4);
      return reply;
    }
    // Each byte is stored first, then shown to training and the callback, so both find it in the
    // DPCD while the later bytes of the same request still hold old values.
    for (uint32_t i = 0; i < length; ++i) {
      SetDpcd(address + i, request[4 + i]);
      training_.AfterWrite((address + i) & 0xFFFFF, request[4 + i]);
      // Calling an empty std::function throws, hence the test.
      if (onDpcdWrite) onDpcdWrite((address + i) & 0xFFFFF, request[4 + i]);
    }
    reply.bytes = {kAuxAck};
    reply.description = "ACK";
    return reply;
  }
  reply.bytes = {kAuxNativeNack};
  reply.description = fmt::format("NACK (native command {:#x} unknown)", command);
  return reply;
}

// The open address and direction keep their old values; they are looked at only while open_ is
// set.
void DpSink::EndI2cTransaction() {
  // The sink's I2C master sends STOP: every device on its bus sees it.
  i2c_.Stop();
  open_ = false;
  openDevice_ = nullptr;
}

AuxReply DpSink::I2c(uint8_t command, uint8_t address, const std::vector<uint8_t>& request,
                     uint32_t maxData) {
  AuxReply reply;
  // Middle-of-transaction bit: command 5 is a read that leaves the transaction open, command 1 a
  // read that ends it.
  const bool mot = (command & 0x4) != 0;
  const uint8_t kind = command & 0x3;  // 0 write, 1 read, 2 write status update
  if (kind == 2 || kind == 3) {
    reply.bytes = {kAuxI2cNack};
    reply.description = "I2C NACK (status update not supported)";
    EndI2cTransaction();
    return reply;
  }
  const bool read = kind == 1;
  // START, or a repeated START when the address or direction changes.
  if (!open_ || openAddress_ != address || openRead_ != read) {
    I2cDevice* device = i2c_.At(address);
    if (device == nullptr || !device->Start(read)) {
      reply.bytes = {kAuxI2cNack};
      reply.description = fmt::format("I2C NACK (nothing at {:#04x})", address);
      EndI2cTransaction();
      return reply;
    }
    open_ = true;
    openAddress_ = address;
    openRead_ = read;
    openDevice_ = device;
  }
  reply.bytes = {kAuxAck};
  if (request.size() >= 4) {
    const uint32_t length = uint32_t(request[3]) + 1;
    if (read) {
      const uint32_t given = std::min(length, maxData);
      for (uint32_t i = 0; i < given; ++i) reply.bytes.push_back(openDevice_->Read());
      reply.description = given == length ? fmt::format("ACK, {} bytes", length)
                                          : fmt::format("ACK, {} of {} bytes", given, length);
    } else {
      for (size_t i = 4; i < request.size(); ++i) {
        // A refused data byte ends the loop but not the transaction, unlike a refused address:
        // with middle-of-transaction set it stays open.
        if (!openDevice_->Write(request[i])) {
          reply.bytes = {kAuxI2cNack};
          break;
        }
      }
      reply.description = reply.bytes[0] == kAuxAck ? "ACK" : "I2C NACK (data)";
    }
  } else {
    reply.description = "ACK (address only)";
  }
  if (!mot) EndI2cTransaction();
  return reply;
}

}  // namespace sim
