// What a fault campaign can break, and how it breaks it: the sites a
// recording boot shows (pool allocations, waits on registers, AUX messages,
// acknowledged I2C STARTs), and the faults armed on a fresh machine before
// a boot. Sites are numbered machine-wide in boot order; a boot is
// deterministic, so the Nth allocation or message of a faulted boot is the
// one the recording saw, up to the fault itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace tools {

enum class FaultKind : uint8_t {
  None,             // the recording boot itself
  AllocationFails,  // the Nth pool allocation is refused
  RegisterStuck,    // a register the module waited on reads frozen from that wait on
  AuxNoReply,       // from the Nth AUX message on, its channel answers nothing
  AuxNack,          // the Nth AUX message is answered NACK
  AuxDefer,         // from the Nth AUX message on, its channel answers DEFER
  I2cNak,           // the Nth acknowledged I2C START on a GMBUS pin pair is not acknowledged
};

const char* FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(const std::string& name);

struct Fault {
  FaultKind kind = FaultKind::None;
  // The allocation, AUX message or acknowledged I2C START it hits, counted
  // from 1 over the whole boot.
  uint64_t ordinal = 0;
  uint32_t channel = 0;  // AUX: the channel of that message (0 to 3 = ports A to D)
  // RegisterStuck: the register, the read of it (counted from 1) from which
  // it is stuck, and the value it is stuck at (what that read saw).
  sim::RegionId region = sim::RegionId::GfxMmio;
  uint32_t offset = 0;
  uint64_t fromRead = 0;
  uint32_t value = 0;
};

struct FaultSite {
  Fault fault;
  std::string where;     // for people: "allocation #3 (224 bytes) in InitializeGraphics"
  uint64_t atNs = 0;     // when the recording boot reached it
};

nlohmann::json FaultSiteJson(const FaultSite& site);
FaultSite FaultSiteFromJson(const nlohmann::json& j);

// A read repeated until a bit changes: a run of reads of one register with
// no other device-memory access between them (port accesses, such as the
// configuration reads behind every MMIO access, and stalls may stand
// between) in which the value changed, or of three reads or more (a poll
// whose bound ran out). Found from the access records, so a new poll loop
// in the module is found without being named.
struct RegisterWait {
  sim::RegionId region = sim::RegionId::GfxMmio;
  uint32_t offset = 0;
  uint64_t firstRead = 0;  // the run's first read, counted over all reads of the register from 1
  uint64_t reads = 0;      // reads in the run
  uint32_t firstValue = 0;
  uint32_t lastValue = 0;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
};

class WaitFinder {
 public:
  // Feed the device-memory records in time order; other records are passed over.
  void Feed(const sim::Access& access);
  std::vector<RegisterWait> Finish();

 private:
  void Close();

  std::map<std::pair<sim::RegionId, uint32_t>, uint64_t> reads_;
  std::optional<RegisterWait> run_;
  std::vector<RegisterWait> waits_;
};

// The register files whose registers can be stuck (the MMIO window and the
// chipset block); null for any other region.
sim::RegisterFile* RegisterFileOf(sim::Machine& machine, sim::RegionId region);

// What the recording boot saw of the side channels, through the taps of
// the AUX controllers and the GMBUS controller.
struct AuxMessage {
  uint64_t ordinal = 0;
  uint32_t channel = 0;
  std::string request;  // decoded
  std::string reply;    // the sink's reply, as the model describes it
  uint64_t atNs = 0;
};

struct I2cStart {
  uint64_t ordinal = 0;  // among acknowledged STARTs
  uint32_t pinPair = 0;
  uint8_t address7 = 0;
  bool read = false;
  uint64_t atNs = 0;
};

struct SideChannelRecording {
  std::vector<AuxMessage> aux;
  std::vector<I2cStart> i2c;
};

// Installs taps that note every AUX message and acknowledged I2C START.
// The recording must outlive the machine's boot.
void RecordSideChannels(sim::Machine& machine, SideChannelRecording& recording);

// A decoded AUX request: "native read 0x00000 length 16".
std::string DescribeAuxRequest(const std::vector<uint8_t>& request);

// Arms a fault on a machine that has not booted yet. The returned flag
// turns true when the boot reaches the fault (a refused allocation is seen
// in the pool's count instead; a stuck register counts as reached).
std::shared_ptr<bool> ArmFault(sim::Machine& machine, const Fault& fault);
bool FaultReached(sim::Machine& machine, const Fault& fault, const std::shared_ptr<bool>& flag);

// Which service a moment or an allocation of the boot belongs to.
struct ServiceSpan {
  std::string name;
  uint64_t startNs = 0, endNs = 0;
  uint32_t firstAllocation = 0, allocations = 0;  // ordinals from 1
};

// Every site of a recording boot, in boot order by kind: allocations,
// waits, AUX messages (three faults each), I2C STARTs.
std::vector<FaultSite> CampaignSites(const std::vector<sim::PeiCore::PoolBlock>& allocations,
                                     const std::vector<RegisterWait>& waits,
                                     const SideChannelRecording& sideChannels,
                                     const std::vector<ServiceSpan>& services);

}  // namespace tools
