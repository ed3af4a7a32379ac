// AUX: a notebook boot, and then the AUX operations the input asks for, on
// sinks whose every reply comes from the input: per message a mode byte
// picks the sink's own reply, a reply of the input's code and bytes
// (native and I2C alike), no reply, or a receive error. The sinks of
// ports A to D hold a DP monitor's EDID for their own replies.
//
// The input is read from both ends. The replies come from its end: the
// mode byte, for a reply its length (0 to 20) and its bytes. From its
// front come the operations, until the input is used up or eight have
// run; each is a kind byte (its low two bits pick the operation) and its
// operands:
//   0: the module's EDID read of the eDP panel (port A) or, with bit 7 of
//      the kind set, of a DP monitor on port B;
//   1: AuxRead: port (modulo 5: A to D, or 4, a port without a channel),
//      a 20-bit address in three bytes, a command byte (its low four
//      bits) and a length of 0 to 300 in two bytes;
//   2: AuxWrite: port, address, command, a count of 0 to 5 (one byte)
//      and a 32-bit data word in four bytes;
//   3: AuxReadEdid: port and a length of 0 to 300 in two bytes.
// Addresses and lengths are little-endian. Every buffer holds exactly
// the bytes asked for, so a read past it is a finding. When the input
// runs out the sinks answer for themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/display/edid.h"
#include "module/encoders/aux_channel.h"

namespace {

constexpr uint32_t kMaxReply = 20;  // the five data registers
constexpr int kMaxOperations = 8;
constexpr uint32_t kMaxLength = 300;
constexpr uint32_t kPorts = 5;  // A to D, and one without an AUX channel

const std::vector<uint8_t>& SinkEdid() {
  static const std::vector<uint8_t> edid = [] {
    std::ifstream in(std::string(FIRSTLIGHT_SHARED_DIR) + "/edid/digital-00-DELA097.bin",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return edid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto machine = fuzz::NotebookMachine();
  for (uint32_t channel = 0; channel < 4; ++channel) {
    sim::DpSink& sink = fuzz::SinkOn(*machine, channel);
    if (!SinkEdid().empty()) sink.SetEdid(SinkEdid());
  }
  machine->Display().Aux().SetReplyTap(
      [&input](uint32_t, const std::vector<uint8_t>&, sim::AuxReply& reply) {
        if (input.remaining_bytes() == 0) return;
        const uint8_t mode = input.ConsumeIntegral<uint8_t>();
        if (mode < 64) return;  // the sink's own reply
        reply.bytes.clear();
        if (mode < 224) {
          reply.outcome = sim::AuxReply::Outcome::Reply;
          const uint32_t length = input.ConsumeIntegralInRange<uint32_t>(0, kMaxReply);
          for (uint32_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
            reply.bytes.push_back(input.ConsumeIntegral<uint8_t>());
          }
        } else if (mode < 240) {
          reply.outcome = sim::AuxReply::Outcome::NoReply;
        } else {
          reply.outcome = sim::AuxReply::Outcome::ReceiveError;
        }
        reply.description = "fuzzed";
      });
  fuzz::BootWith(*machine, fuzz::QuickSaveState());

  DriverContext context = fuzz::SideChannelContext(*machine);
  fuzz::Outputs o;
  fuzz::MakeOutputs(o, 5, 2);
  for (int n = 0; n < kMaxOperations && input.remaining_bytes() > 0; ++n) {
    const uint32_t kind = fuzz::FrontValue(input, 1);
    if ((kind & 3) == 0) {
      DisplayDevice& d = (kind & 0x80) != 0 ? o.dp : o.panel;
      fuzz::RequireEdidResult(ReadEdid(&context, &d), d);
      continue;
    }
    const UINT32 channel = AuxChannelForPort(fuzz::FrontValue(input, 1) % kPorts);
    if ((kind & 3) == 3) {
      const uint32_t length = fuzz::FrontValue(input, 2) % (kMaxLength + 1);
      const std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
      const EFI_STATUS status = AuxReadEdid(channel, buffer.get(), length);
      if (length == 0) {
        fuzz::Require(status == EFI_INVALID_PARAMETER, "AuxReadEdid of 0 bytes did not refuse");
      } else {
        fuzz::RequireSideChannelStatus(status, "AuxReadEdid");
      }
      continue;
    }
    const uint32_t address = fuzz::FrontValue(input, 3) & 0xFFFFF;
    const uint32_t command = fuzz::FrontValue(input, 1) & 0xF;
    if ((kind & 3) == 1) {
      const uint32_t length = fuzz::FrontValue(input, 2) % (kMaxLength + 1);
      const std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
      fuzz::RequireSideChannelStatus(AuxRead(channel, address, command, length, buffer.get()),
                                     "AuxRead");
    } else {
      const uint32_t count = fuzz::FrontValue(input, 1) % 6;
      const uint32_t word = fuzz::FrontValue(input, 4);
      fuzz::RequireSideChannelStatus(AuxWrite(channel, address, command, count, word), "AuxWrite");
    }
  }
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
