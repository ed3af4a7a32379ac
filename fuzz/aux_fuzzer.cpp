// AUX: a notebook boot, and then the module's AUX operations (EDID over
// I2C-over-AUX for the eDP panel and a DP monitor, native DPCD reads of
// one and two requests, a DPCD write), on sinks whose every reply comes
// from the input: per message a mode byte picks the sink's own reply, a
// reply of the input's code and bytes (native and I2C alike), no reply,
// or a receive error. When the input runs out the sinks answer for
// themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/display/edid.h"
#include "module/encoders/aux_channel.h"

namespace {

constexpr uint32_t kMaxReply = 20;  // the five data registers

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
          reply.bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<uint32_t>(0, kMaxReply));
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
  for (DisplayDevice* d : {&o.panel, &o.dp}) fuzz::RequireEdidResult(ReadEdid(&context, d), *d);
  uint8_t buffer[32] = {};
  for (UINT32 channel : {AuxChannelForPort(0), AuxChannelForPort(1)}) {
    fuzz::RequireSideChannelStatus(AuxRead(channel, 0x000, AUX_NATIVE_WRITE, 16, buffer), "AuxRead");
    fuzz::RequireSideChannelStatus(AuxRead(channel, 0x200, AUX_NATIVE_WRITE, 20, buffer), "AuxRead");
    fuzz::RequireSideChannelStatus(AuxWrite(channel, 0x100, AUX_NATIVE_WRITE, 2, 0x840A), "AuxWrite");
    fuzz::RequireSideChannelStatus(AuxReadEdid(channel, buffer, 8), "AuxReadEdid");
  }
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
