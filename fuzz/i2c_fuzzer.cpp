// I2C: a notebook boot, and then the GMBUS operations the input asks for,
// on DDC buses whose devices answer from the input: whether they
// acknowledge their address and every byte written, and every byte they
// send.
//
// The input is read from both ends. From its end come, first, two
// controller faults (another agent holding the semaphore, a slave that
// stops acknowledging after some bytes), then every answer of the
// devices. From its front come the operations, until the input is used
// up or eight have run; each is a kind byte and its operands:
//   bit 0 of the kind clear: the module's EDID read of the HDMI output
//     (pin pair 5) or, with bit 7 of the kind set, of the analog output
//     (pin pair 2);
//   bit 0 set: a GMBUS read: a pin pair byte (any of 0 to 255: the module
//     takes its low three bits), the slave address byte, the offset byte,
//     and the count in two bytes (little-endian, modulo 601). The buffer
//     holds exactly `count` bytes, so a read past it is a finding. A read
//     of eight bytes or more also goes through the EDID header check.
// Once the input is used up the devices acknowledge and read 0xFF, as an
// idle bus does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/display/edid.h"
#include "module/engine/gmbus.h"
#include "sim/devices/i2c.h"

namespace {

constexpr int kMaxOperations = 8;
constexpr uint32_t kMaxCount = 600;

// A DDC device whose every answer is the input's.
class FuzzedDevice : public sim::I2cDevice {
 public:
  explicit FuzzedDevice(FuzzedDataProvider& input) : input_(input) {}
  bool Start(bool) override { return Acknowledge(); }
  bool Write(uint8_t) override { return Acknowledge(); }
  uint8_t Read() override {
    return input_.remaining_bytes() == 0 ? 0xFF : input_.ConsumeIntegral<uint8_t>();
  }
  void Stop() override {}
  std::string Name() const override { return "fuzzed DDC device"; }

 private:
  bool Acknowledge() {
    return input_.remaining_bytes() == 0 || input_.ConsumeIntegral<uint8_t>() >= 16;
  }
  FuzzedDataProvider& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t semaphore = input.ConsumeIntegral<uint8_t>();
  const uint8_t nak = input.ConsumeIntegral<uint8_t>();
  auto machine = fuzz::NotebookMachine();
  sim::GmbusController& gmbus = machine->Display().Gmbus();
  gmbus.HoldSemaphoreElsewhere(semaphore == 0xFF);
  if (nak < 160) gmbus.NakAfterBytes(nak);
  for (uint32_t pin = 1; pin < 8; ++pin) {
    for (uint8_t address : {sim::kEdidEepromAddress, sim::kDualModeAdaptorAddress}) {
      gmbus.Bus(pin).Attach(address, std::make_unique<FuzzedDevice>(input));
    }
  }
  fuzz::BootWith(*machine, fuzz::QuickSaveState());

  DriverContext context = fuzz::SideChannelContext(*machine);
  fuzz::Outputs o;
  fuzz::MakeOutputs(o, 5, 2);
  for (int n = 0; n < kMaxOperations && input.remaining_bytes() > 0; ++n) {
    const uint32_t kind = fuzz::FrontValue(input, 1);
    if ((kind & 1) == 0) {
      DisplayDevice& d = (kind & 0x80) != 0 ? o.analog : o.hdmi;
      fuzz::RequireEdidResult(ReadEdid(&context, &d), d);
      continue;
    }
    const uint8_t pin = uint8_t(fuzz::FrontValue(input, 1));
    const uint8_t address = uint8_t(fuzz::FrontValue(input, 1));
    const uint8_t offset = uint8_t(fuzz::FrontValue(input, 1));
    const uint32_t count = fuzz::FrontValue(input, 2) % (kMaxCount + 1);
    // new[] of 0 bytes is a valid pointer to nothing: any byte written
    // through it is out of bounds.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[count]);
    fuzz::RequireSideChannelStatus(GmbusRead(pin, address, count, offset, buffer.get()),
                                   "GmbusRead");
    if (count >= EDID_HEADER_SIZE) (void)CheckEdidHeader(buffer.get());
  }
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
