// I2C: a notebook boot, and then the module's GMBUS reads (EDID blocks of
// the analog and HDMI outputs, the 8-byte header check, the dual-mode
// adaptor's identification, single bytes of the extension block, a read
// longer than one command holds), on DDC buses whose devices answer from
// the input: whether they acknowledge their address and every byte
// written, and every byte they send. The input's first two bytes choose
// controller faults (another agent holding the semaphore, a slave that
// stops acknowledging after some bytes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/display/edid.h"
#include "module/engine/gmbus.h"
#include "sim/devices/i2c.h"

namespace {

// A DDC device whose every answer is the input's; once the input runs
// out it acknowledges and reads 0xFF, as an idle bus does.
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
  for (DisplayDevice* d : {&o.hdmi, &o.analog}) fuzz::RequireEdidResult(ReadEdid(&context, d), *d);
  std::vector<uint8_t> buffer(600, 0);
  fuzz::RequireSideChannelStatus(GmbusRead(2, 0xA0, 8, 0, buffer.data()), "GmbusRead");
  (void)CheckEdidHeader(buffer.data());
  fuzz::RequireSideChannelStatus(GmbusRead(5, 0x80, 16, 0, buffer.data()), "GmbusRead");
  for (uint8_t offset : {0x80, 0x81, 0x82}) {
    fuzz::RequireSideChannelStatus(GmbusRead(5, 0xA0, 1, offset, buffer.data()), "GmbusRead");
  }
  fuzz::RequireSideChannelStatus(GmbusRead(3, 0xA0, 520, 0, buffer.data()), "GmbusRead");
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
