/*
 * Rebuilds AUX and GMBUS transactions from the register accesses a driver makes, and from those
 * the EDID reads they carry. OnAccess routes accesses to a write or read handler; a write that
 * starts a cycle opens a transaction, and later reads fill in its outcome and data. A transaction
 * is settled when the next one starts on the same controller, and its I2C content then goes to
 * I2cTransfer, which joins pieces into EDID reads. Accesses must arrive in the order they
 * happened, and Finish must follow the last one to settle what is still pending.
 */
#include "tools/side_channel_decoder.h"

#include <fmt/format.h>

#include "sim/devices/i2c.h"
#include "sim/display/side_channel_map.h"
#include "tools/dpcd_names.h"

namespace tools {

namespace {

namespace regs = sim::regs;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  return out;
}

// The reply code's two fields: I2C-over-AUX in bits 7:6, native in 5:4.
std::string ReplyOutcome(uint8_t code) {
  // The I2C field is looked at first because a NACK or DEFER there decides the outcome: 0x40 gives
  // "I2C NACK", 0x10 a native "NACK".
  switch ((code >> 6) & 3) {
    case 1: return "I2C NACK";
    case 2: return "I2C DEFER";
    default: break;
  }
  switch ((code >> 4) & 3) {
    case 0: return "ACK";
    case 1: return "NACK";
    case 2: return "DEFER";
    default: return fmt::format("reply code {:#04x}", code);
  }
}

}  // namespace

// A message shorter than three bytes has no full address, so only its size is given.
std::string AuxTransaction::Describe() const {
  std::string what;
  if (request.size() < 3) {
    what = fmt::format("{}-byte message", request.size());
  } else if (native) {
    what = fmt::format("native {} {:#07x}{} length {}", read ? "read" : "write", address,
                       dpcdName.empty() ? "" : " " + dpcdName, length);
  } else {
    what = fmt::format("I2C {}{} {:#04x} length {}", read ? "read" : "write", mot ? " (MOT)" : "",
                       address, length);
  }
  // Bytes 0 to 3 are the header with command, address and length; the data of a write starts at
  // byte 4.
  if (!read && request.size() > 4) {
    what += fmt::format(" [{}]", Hex(std::vector<uint8_t>(request.begin() + 4, request.end())));
  }
  std::string reply = outcome;
  if (!replyData.empty()) reply += fmt::format(" [{}]", Hex(replyData));
  return fmt::format("{} -> {}", what, reply);
}

std::string GmbusTransaction::Describe() const {
  std::string what;
  if (count == 0 && stop) {
    what = "STOP";
  } else {
    what = fmt::format("{} {:#04x}", read ? "read" : "write", address);
    if (index) what += fmt::format(" index {:#x}", *index);
    what += fmt::format(" count {}{}", count, stop ? " STOP" : "");
  }
  what = fmt::format("pin pair {}: {}", pinPair, what);
  if (nak) what += " -> NAK";
  if (!data.empty()) what += fmt::format(" [{}]", Hex(data));
  return what;
}

// Watches without altering anything: accesses outside the graphics registers, or other than memory
// reads and writes, are ignored.
void SideChannelDecoder::OnAccess(const sim::Access& a) {
  if (a.region != sim::RegionId::GfxMmio) return;
  const bool write = a.kind == sim::AccessKind::MemWrite;
  if (!write && a.kind != sim::AccessKind::MemRead) return;
  for (uint32_t c = 0; c < regs::kAuxControl.size(); ++c) {
    const uint32_t base = regs::kAuxControl[c];
    // Register 0 of a channel is its control register, and the kAuxDataCount data registers follow
    // it at 4-byte steps, hence the inclusive upper bound.
    if (a.offset >= base && a.offset <= base + 4 * regs::kAuxDataCount && a.offset % 4 == 0) {
      const uint32_t reg = (a.offset - base) / 4;
      write ? AuxWrite(c, reg, a.value, a.timeNs) : AuxRead(c, reg, a.value);
      return;
    }
  }
  if (a.offset >= regs::kGmbus0 && a.offset <= regs::kGmbus5) {
    write ? GmbusWrite(a.offset, a.value, a.timeNs) : GmbusRead(a.offset, a.value);
  }
}

void SideChannelDecoder::OnSignal(const sim::Signal& s) {
  // Nine characters of prefix plus the port letter make ten, so the letter is at index 9.
  if (s.kind != sim::SignalKind::End || s.track.rfind("aux/port ", 0) != 0 || s.track.size() != 10) {
    return;
  }
  for (uint32_t c = 0; c < channels_.size(); ++c) {
    if (regs::kAuxPortName[c] != s.track[9]) continue;
    // The first end signal wins; a later one for the same transaction does not move its end time.
    if (channels_[c].pending && aux_[*channels_[c].pending].endNs == 0) {
      aux_[*channels_[c].pending].endNs = s.timeNs;
    }
  }
}

// Data writes are only remembered; the message is put together when the control register is
// written with the send bit.
void SideChannelDecoder::AuxWrite(uint32_t c, uint32_t reg, uint32_t value, uint64_t now) {
  AuxChannel& ch = channels_[c];
  if (reg != 0) {
    ch.data[reg - 1] = value;
    // The next message is being written: what is read from now on is not
    // this reply.
    ch.replyOver = ch.statusSeen;
    return;
  }
  if ((value & regs::kAuxSendBusy) == 0) return;
  // The previous transaction must be settled before the limit is tested, otherwise reads for a
  // message left out would be added to it.
  AuxSettled(c);
  if (aux_.size() >= kMaxTransactions) {
    ++leftOut_;
    return;
  }
  AuxTransaction t;
  t.startNs = now;
  t.port = regs::kAuxPortName[c];
  const uint32_t size = (value & regs::kAuxSizeMask) >> regs::kAuxSizeShift;
  for (uint32_t b = 0; b < size && b < 4 * regs::kAuxDataCount; ++b) {
    // The first byte sent is the top byte of a data register: 0x90020205 yields 90, 02, 02, 05.
    t.request.push_back(uint8_t(ch.data[b / 4] >> (24 - 8 * (b % 4))));
  }
  if (t.request.size() >= 3) {
    const uint32_t command = t.request[0] >> 4;
    t.native = (command & 0x8) != 0;
    t.read = (command & 0x3) == 1;
    t.mot = !t.native && (command & 0x4) != 0;
    // A native address has 20 bits, four of them from the first byte; an I2C address is the third
    // byte. The request 90 02 02 05 is thus a native read at 0x00202 with length 6.
    t.address = t.native ? (uint32_t(t.request[0] & 0xF) << 16) | (t.request[1] << 8) | t.request[2]
                         : t.request[2];
    // The length byte holds one less than the length. A three-byte message carries no length byte
    // and moves no data.
    t.length = t.request.size() >= 4 ? t.request[3] + 1u : 0u;
    if (t.native) t.dpcdName = DpcdRangeName(t.address, t.length);
  }
  t.outcome = "no status read";
  // An index rather than a pointer, since aux_ may reallocate as it grows.
  ch.pending = aux_.size();
  ch.statusSeen = false;
  ch.replyOver = false;
  aux_.push_back(std::move(t));
}

void SideChannelDecoder::AuxRead(uint32_t c, uint32_t reg, uint32_t value) {
  AuxChannel& ch = channels_[c];
  if (!ch.pending) return;
  AuxTransaction& t = aux_[*ch.pending];
  if (reg == 0) {
    // The first finished status counts; polls while the channel is busy and repeated reads
    // afterwards change nothing.
    if (ch.statusSeen || (value & regs::kAuxDone) == 0 || (value & regs::kAuxSendBusy) != 0) return;
    ch.statusSeen = true;
    if ((value & regs::kAuxTimeoutError) != 0) {
      t.outcome = "timeout";
    } else if ((value & regs::kAuxReceiveError) != 0) {
      t.outcome = "receive error";
    } else {
      t.replySize = (value & regs::kAuxSizeMask) >> regs::kAuxSizeShift;
      t.outcome = t.replySize == 0 ? "empty reply" : "reply code not read";
    }
    return;
  }
  // Data registers hold the reply only between a finished status and the write of the next
  // message.
  if (!ch.statusSeen || ch.replyOver || t.replySize == 0) return;
  for (uint32_t b = 0; b < 4; ++b) {
    // Byte 0 is the reply code and the rest is data, so reply byte `at` is stored at `at - 1`.
    // Registers may be read out of order: reading the second first resizes to 4 and leaves three
    // zeros to be filled later.
    const uint32_t at = 4 * (reg - 1) + b;
    if (at >= t.replySize) break;
    const uint8_t byte = uint8_t(value >> (24 - 8 * b));
    if (at == 0) {
      t.outcome = ReplyOutcome(byte);
    } else if (at - 1 >= t.replyData.size()) {
      t.replyData.resize(at);
      t.replyData[at - 1] = byte;
    } else {
      t.replyData[at - 1] = byte;
    }
  }
}

// Only I2C messages go further, and their data counts only after an ACK was read. A message
// without MOT ends the I2C transaction whatever its outcome.
void SideChannelDecoder::AuxSettled(uint32_t c) {
  AuxChannel& ch = channels_[c];
  if (!ch.pending) return;
  const AuxTransaction& t = aux_[*ch.pending];
  ch.pending.reset();
  if (t.native || t.request.size() < 3) return;
  const std::string channel = fmt::format("aux/port {}", t.port);
  if (t.outcome == "ACK") {
    const uint32_t command = t.request[0] >> 4;
    // The low two command bits are compared whole, so commands other than plain write and read
    // pass nothing on.
    if ((command & 3) == 0 && t.request.size() > 4) {
      I2cTransfer(ch.i2c, channel, t.startNs, t.address, false,
                  std::vector<uint8_t>(t.request.begin() + 4, t.request.end()));
    } else if ((command & 3) == 1 && !t.replyData.empty()) {
      I2cTransfer(ch.i2c, channel, t.startNs, t.address, true, t.replyData);
    }
  }
  if (!t.mot) I2cStop(ch.i2c);
}

void SideChannelDecoder::GmbusWrite(uint32_t reg, uint32_t value, uint64_t now) {
  if (reg == regs::kGmbus0) {
    gmbusPin_ = value & regs::kGmbusPinPairMask;
  } else if (reg == regs::kGmbus5) {
    gmbus5_ = value;
  } else if (reg == regs::kGmbus1) {
    if ((value & regs::kGmbusSoftwareClear) != 0) {
      // The pending cycle must be settled before the stop, or its bytes would land after the read
      // was closed.
      GmbusSettled();
      I2cStop(gmbusBuses_[gmbusPin_]);
      return;
    }
    if ((value & regs::kGmbusSoftwareReady) == 0) return;
    GmbusSettled();
    if (gmbus_.size() >= kMaxTransactions) {
      ++leftOut_;
      return;
    }
    GmbusTransaction t;
    t.startNs = now;
    // Copied at the start of the cycle, so a later pin selection does not move this transaction to
    // another bus.
    t.pinPair = gmbusPin_;
    t.address = (value >> 1) & 0x7F;
    t.read = (value & regs::kGmbusDirectionRead) != 0;
    t.count = (value >> regs::kGmbusCountShift) & 0x1FF;
    t.stop = (value & regs::kGmbusCycleStop) != 0;
    if ((value & regs::kGmbusCycleIndex) != 0) {
      t.index = (gmbus5_ & regs::kGmbusTwoByteIndexEnable) != 0
                    ? gmbus5_ & regs::kGmbusTwoByteIndexMask
                    : (value >> regs::kGmbusIndexShift) & 0xFF;
    }
    gmbusPending_ = gmbus_.size();
    gmbus_.push_back(std::move(t));
  }
}

void SideChannelDecoder::GmbusRead(uint32_t reg, uint32_t value) {
  if (!gmbusPending_) return;
  GmbusTransaction& t = gmbus_[*gmbusPending_];
  if (reg == regs::kGmbus2 && (value & regs::kGmbusNoAck) != 0) {
    t.nak = true;
  } else if (reg == regs::kGmbus3 && t.read) {
    // Bytes come lowest first, unlike AUX. With a count of 6, the first read adds four bytes and
    // the second two.
    for (uint32_t b = 0; b < 4 && t.data.size() < t.count; ++b) t.data.push_back(uint8_t(value >> (8 * b)));
  }
}

void SideChannelDecoder::GmbusSettled() {
  if (!gmbusPending_) return;
  const GmbusTransaction& t = gmbus_[*gmbusPending_];
  gmbusPending_.reset();
  I2cState& bus = gmbusBuses_[t.pinPair];
  const std::string channel = fmt::format("gmbus/pin {}", t.pinPair);
  if (!t.nak) {
    if (t.index) {
      // An index cycle writes the index (a cycle of count 0 only that),
      // then reads after a repeated start.
      std::vector<uint8_t> index;
      if (*t.index > 0xFF) index.push_back(uint8_t(*t.index >> 8));
      index.push_back(uint8_t(*t.index));
      I2cTransfer(bus, channel, t.startNs, t.address, false, index);
    }
    if (t.read && t.count > 0) I2cTransfer(bus, channel, t.startNs, t.address, true, t.data);
  }
  // A cycle without STOP leaves the bus open, so the next one on these pins can continue the same
  // read.
  if (t.stop || t.nak) I2cStop(bus);
}

// Follows the EDID device's state on one bus: segment, offset and the read in progress. Traffic to
// other addresses is ignored.
void SideChannelDecoder::I2cTransfer(I2cState& bus, const std::string& channel, uint64_t now,
                                     uint32_t address, bool read, const std::vector<uint8_t>& bytes) {
  if (address == sim::kEddcSegmentAddress && !read && !bytes.empty()) {
    bus.segment = bytes[0];
    return;
  }
  if (address != sim::kEdidEepromAddress) return;
  if (!read) {
    // A new offset: what was read before it is one read.
    CloseRead(bus);
    if (!bytes.empty()) bus.pointer = bytes.back();
    return;
  }
  // The starting segment and offset are taken once; further reads without a new offset extend the
  // same EdidRead.
  if (!bus.open) {
    bus.open = true;
    bus.read = EdidRead{now, channel, bus.segment, bus.pointer, {}};
  }
  bus.read.bytes.insert(bus.read.bytes.end(), bytes.begin(), bytes.end());
  // The offset wraps within 256 bytes: 128 bytes read from 0x80 leave it at 0.
  bus.pointer = (bus.pointer + uint32_t(bytes.size())) & 0xFF;
}

// A read that gathered no bytes is dropped, and one beyond the limit is counted in leftOut_. Both
// cases still reset the bus for the next read.
void SideChannelDecoder::CloseRead(I2cState& bus) {
  if (bus.open && !bus.read.bytes.empty()) {
    if (edidReads_.size() < kMaxTransactions) {
      edidReads_.push_back(std::move(bus.read));
    } else {
      ++leftOut_;
    }
  }
  bus.open = false;
  bus.read = {};
}

void SideChannelDecoder::I2cStop(I2cState& bus) {
  CloseRead(bus);
  bus.segment = 0;  // the segment pointer holds until the STOP
}

// Settling comes before stopping, since settling may add the last bytes to a read that stopping
// then stores.
void SideChannelDecoder::Finish() {
  for (uint32_t c = 0; c < channels_.size(); ++c) {
    AuxSettled(c);
    I2cStop(channels_[c].i2c);
  }
  GmbusSettled();
  for (I2cState& bus : gmbusBuses_) I2cStop(bus);
}

}  // namespace tools
