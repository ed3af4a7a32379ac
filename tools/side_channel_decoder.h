// A protocol decoder for the side channels, as a logic analyser on the
// register bus would be: it follows the module's accesses to the AUX and
// GMBUS registers (offsets from the machine's map) and rebuilds each AUX
// request and reply, each GMBUS cycle, and every EDID read over either
// (I2C address 0x50, by its offset pointer and E-DDC segment). The wire
// time of an AUX message comes from its span on the "aux/port X" track.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/boot_stream.h"

namespace tools {

struct AuxTransaction {
  uint64_t startNs = 0;
  uint64_t endNs = 0;        // the reply landed or timed out (the span's end); 0 if never seen
  char port = 'A';
  std::vector<uint8_t> request;
  // What the request says.
  bool native = false;
  bool read = false;
  bool mot = false;          // I2C middle-of-transaction
  uint32_t address = 0;      // DPCD address, or I2C address
  uint32_t length = 0;       // bytes asked or written
  std::string dpcdName;      // of the range, for native requests
  // What came back, as the module read it.
  std::string outcome;       // "ACK", "NACK", "DEFER", "I2C NACK", "I2C DEFER", "timeout",
                             // "receive error", "no status read"
  uint32_t replySize = 0;    // bytes received, the reply code included
  std::vector<uint8_t> replyData;  // data bytes read back (after the code)
  std::string Describe() const;
};

struct GmbusTransaction {
  uint64_t startNs = 0;
  uint32_t pinPair = 0;
  uint32_t address = 0;      // 7-bit
  bool read = false;
  std::optional<uint32_t> index;  // index cycle: the index byte, or the two-byte index
  uint32_t count = 0;
  bool stop = false;
  bool nak = false;          // GMBUS2 showed no acknowledge
  std::vector<uint8_t> data; // bytes read from GMBUS3
  std::string Describe() const;
};

// Bytes read from an EDID EEPROM (I2C 0x50) in one I2C transaction (up to
// its STOP).
struct EdidRead {
  uint64_t timeNs = 0;
  std::string channel;       // "aux/port A", "gmbus/pin 5"
  uint32_t segment = 0;
  uint32_t offset = 0;       // where the read started
  std::vector<uint8_t> bytes;
};

class SideChannelDecoder : public BootStream {
 public:
  // Bound on what is kept; what comes after is counted.
  static constexpr size_t kMaxTransactions = 20000;

  void OnAccess(const sim::Access& access) override;
  void OnEvent(const sim::Event&) override {}
  void OnSignal(const sim::Signal& signal) override;
  // Closes the I2C transactions still open (no STOP seen).
  void Finish();

  const std::vector<AuxTransaction>& Aux() const { return aux_; }
  const std::vector<GmbusTransaction>& Gmbus() const { return gmbus_; }
  const std::vector<EdidRead>& EdidReads() const { return edidReads_; }
  uint64_t LeftOut() const { return leftOut_; }

 private:
  struct I2cState {
    uint32_t address = 0;
    uint32_t segment = 0;
    uint32_t pointer = 0;
    bool open = false;
    EdidRead read;
  };
  struct AuxChannel {
    std::array<uint32_t, 5> data{};
    std::optional<size_t> pending;  // index in aux_ of the message in flight or landed
    bool statusSeen = false;
    bool replyOver = false;
    I2cState i2c;
  };
  void AuxWrite(uint32_t channel, uint32_t reg, uint32_t value, uint64_t now);
  void AuxRead(uint32_t channel, uint32_t reg, uint32_t value);
  void AuxSettled(uint32_t channel);
  void GmbusWrite(uint32_t reg, uint32_t value, uint64_t now);
  void GmbusRead(uint32_t reg, uint32_t value);
  void GmbusSettled();
  // An I2C transfer on a bus: data written or read at `address`.
  void I2cTransfer(I2cState& bus, const std::string& channel, uint64_t now, uint32_t address,
                   bool read, const std::vector<uint8_t>& bytes);
  void CloseRead(I2cState& bus);
  void I2cStop(I2cState& bus);

  std::array<AuxChannel, 4> channels_;
  std::vector<AuxTransaction> aux_;
  std::vector<GmbusTransaction> gmbus_;
  std::vector<EdidRead> edidReads_;
  uint32_t gmbusPin_ = 0;
  uint32_t gmbus5_ = 0;
  std::optional<size_t> gmbusPending_;
  std::array<I2cState, 8> gmbusBuses_;
  uint64_t leftOut_ = 0;
};

}  // namespace tools
