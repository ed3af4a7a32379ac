/*
 * Turns what a recording boot did into a list of faults to try, and installs one such fault in a
 * fresh machine. WaitFinder picks polling loops out of the access stream, and RecordSideChannels
 * numbers AUX messages and I2C STARTs through taps; CampaignSites makes fault sites from these and
 * from the pool allocations. ArmFault later finds the same event again by its ordinal, so
 * recording and replay have to count the same things from the same starting point. After the boot,
 * FaultReached tells whether the fault came into play.
 */
#include "tools/campaign_sites.h"

#include <fmt/format.h>

#include <array>

#include "sim/devices/dp_sink.h"

namespace tools {

namespace {

// The names serve both directions of the JSON conversion, so changing one makes sites written
// earlier unreadable under their kind. Keep the array size equal to the number of entries: a spare
// element would hold a null name, which FaultKindFromName would compare with a string.
constexpr std::array<std::pair<FaultKind, const char*>, 7> kFaultNames = {{
    {FaultKind::None, "none"},
    {FaultKind::AllocationFails, "allocation fails"},
    {FaultKind::RegisterStuck, "register stuck"},
    {FaultKind::AuxNoReply, "aux no reply"},
    {FaultKind::AuxNack, "aux nack"},
    {FaultKind::AuxDefer, "aux defer"},
    {FaultKind::I2cNak, "i2c nak"},
}};

constexpr char kPortNames[] = "ABCD";

bool IsRegisterRegion(sim::RegionId region) {
  return region == sim::RegionId::GfxMmio || region == sim::RegionId::Chipset;
}

// Both ends of a span are inclusive and the first match wins, so a time shared by the end of one
// service and the start of the next is given to the one listed first. A time between services
// gives an empty string.
std::string ServiceAt(const std::vector<ServiceSpan>& services, uint64_t ns) {
  for (const ServiceSpan& s : services) {
    if (ns >= s.startNs && ns <= s.endNs) return " in " + s.name;
  }
  return {};
}

std::string ServiceOfAllocation(const std::vector<ServiceSpan>& services, uint64_t ordinal) {
  for (const ServiceSpan& s : services) {
    // Ordinals count from 1 and the span is half-open: a first allocation of 3 with 2 allocations
    // covers #3 and #4. The widening keeps the sum from wrapping at 32 bits.
    if (ordinal >= s.firstAllocation && ordinal < uint64_t(s.firstAllocation) + s.allocations) {
      return " in " + s.name;
    }
  }
  return {};
}

// AUX reply codes a sink answers: native in bits 5:4, I2C in bits 7:6.
bool IsNativeRequest(const std::vector<uint8_t>& request) {
  return !request.empty() && (request[0] & 0x80) != 0;
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kFaultNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<FaultKind> FaultKindFromName(const std::string& name) {
  for (const auto& [k, n] : kFaultNames) {
    if (name == n) return k;
  }
  return std::nullopt;
}

nlohmann::json FaultSiteJson(const FaultSite& site) {
  const Fault& f = site.fault;
  nlohmann::json j = {{"kind", FaultKindName(f.kind)}, {"ordinal", f.ordinal},
                      {"where", site.where},           {"at_ns", site.atNs}};
  // The channel and register fields are written only for the kinds that use them;
  // FaultSiteFromJson takes their presence as the sign to read them.
  if (f.kind == FaultKind::AuxNoReply || f.kind == FaultKind::AuxNack ||
      f.kind == FaultKind::AuxDefer) {
    j["channel"] = f.channel;
  }
  if (f.kind == FaultKind::RegisterStuck) {
    j["region"] = sim::RegionName(f.region);
    j["offset"] = f.offset;
    j["from_read"] = f.fromRead;
    j["value"] = f.value;
  }
  return j;
}

FaultSite FaultSiteFromJson(const nlohmann::json& j) {
  FaultSite site;
  site.fault.kind = FaultKindFromName(j.at("kind").get<std::string>()).value_or(FaultKind::None);
  site.fault.ordinal = j.at("ordinal").get<uint64_t>();
  site.where = j.at("where").get<std::string>();
  site.atNs = j.at("at_ns").get<uint64_t>();
  if (j.contains("channel")) site.fault.channel = j["channel"].get<uint32_t>();
  if (j.contains("region")) {
    // Any text other than "chipset" selects the graphics registers, so this literal has to agree
    // with what sim::RegionName gives for the chipset region.
    site.fault.region = j["region"] == "chipset" ? sim::RegionId::Chipset : sim::RegionId::GfxMmio;
    site.fault.offset = j.at("offset").get<uint32_t>();
    site.fault.fromRead = j.at("from_read").get<uint64_t>();
    site.fault.value = j.at("value").get<uint32_t>();
  }
  return site;
}

// Expects accesses in the order they happened. A run is a series of reads of one register; a read
// of another register or any register write ends it, while accesses to other regions are ignored
// and do not interrupt it.
void WaitFinder::Feed(const sim::Access& a) {
  const bool read = a.kind == sim::AccessKind::MemRead;
  if (!(read || a.kind == sim::AccessKind::MemWrite) || !IsRegisterRegion(a.region)) return;
  if (!read) {
    Close();
    return;
  }
  // Counts all reads of this register so far, not just those in waits, because the fault is placed
  // by read number. If a register is read once, and polled later after another register was read,
  // that wait starts at read 2.
  const uint64_t ordinal = ++reads_[{a.region, a.offset}];
  if (run_ && run_->region == a.region && run_->offset == a.offset) {
    ++run_->reads;
    run_->lastValue = a.value;
    run_->endNs = a.timeNs;
    return;
  }
  Close();
  run_ = RegisterWait{a.region, a.offset, ordinal, 1, a.value, a.value, a.timeNs, a.timeNs};
}

void WaitFinder::Close() {
  // Two equal reads in a row are a value read twice; a wait either sees
  // its change or polls on.
  if (run_ && (run_->firstValue != run_->lastValue || run_->reads >= 3)) waits_.push_back(*run_);
  run_.reset();
}

// Closes the run still open at the end of the log, which would otherwise be lost. The waits are
// moved out but the read counts stay, so use one finder per recording.
std::vector<RegisterWait> WaitFinder::Finish() {
  Close();
  return std::move(waits_);
}

sim::RegisterFile* RegisterFileOf(sim::Machine& machine, sim::RegionId region) {
  switch (region) {
    case sim::RegionId::GfxMmio: return &machine.Gfx().Mmio();
    case sim::RegionId::Chipset: return &machine.Chipset();
    default: return nullptr;
  }
}

// The first byte holds the command in its high nibble and address bits 19:16 in its low one; the
// fourth byte is the length minus one. Bytes 0x90 0x00 0x00 0x0F read as "native read 0x00000
// length 16", and 0x50 0x00 0x50 0x00 as "I2C read (MOT) 0x50 length 1".
std::string DescribeAuxRequest(const std::vector<uint8_t>& m) {
  if (m.size() < 3) return fmt::format("{}-byte message", m.size());
  const uint32_t command = m[0] >> 4;
  const uint32_t address = (uint32_t(m[0] & 0xF) << 16) | (uint32_t(m[1]) << 8) | m[2];
  const std::string length = m.size() >= 4 ? fmt::format(" length {}", m[3] + 1u) : "";
  if ((command & 0x8) != 0) {
    return fmt::format("native {} {:#07x}{}", (command & 1) ? "read" : "write", address, length);
  }
  return fmt::format("I2C {}{} {:#04x}{}", (command & 3) == 1 ? "read" : "write",
                     (command & 4) ? " (MOT)" : "", address, length);
}

// The taps hold references to both arguments, so the recording must live as long as the taps can
// be called. They leave the traffic as it is: the reply is not altered and the acknowledge is
// passed back unchanged.
void RecordSideChannels(sim::Machine& machine, SideChannelRecording& recording) {
  machine.Display().Aux().SetReplyTap(
      [&machine, &recording](uint32_t channel, const std::vector<uint8_t>& request,
                             sim::AuxReply& reply) {
        recording.aux.push_back(AuxMessage{recording.aux.size() + 1, channel,
                                           DescribeAuxRequest(request), reply.description,
                                           machine.Clock().Now()});
      });
  machine.Display().Gmbus().SetAddressTap(
      [&machine, &recording](uint32_t pinPair, uint8_t address7, bool read, bool acknowledged) {
        // STARTs that nobody acknowledged get no number. ArmFault skips them in the same way,
        // which keeps the ordinals of both boots in step.
        if (acknowledged) {
          recording.i2c.push_back(I2cStart{recording.i2c.size() + 1, pinPair, address7, read,
                                           machine.Clock().Now()});
        }
        return acknowledged;
      });
}

// The flag is shared because the taps outlive this call and set it during the boot. Counting in
// the taps begins at zero here, so arm the fault at the point where the recording was started.
std::shared_ptr<bool> ArmFault(sim::Machine& machine, const Fault& fault) {
  auto reached = std::make_shared<bool>(false);
  switch (fault.kind) {
    case FaultKind::None:
      *reached = true;
      break;
    case FaultKind::AllocationFails: {
      const uint64_t done = machine.Pei().PoolAllocations();
      // The ordinal counts from the machine's first allocation, but FailAllocation is given a
      // distance from now: ordinal 12 with 4 already made becomes 8.
      if (fault.ordinal > done) machine.Pei().FailAllocation(uint32_t(fault.ordinal - done));
      break;
    }
    case FaultKind::RegisterStuck:
      if (sim::RegisterFile* file = RegisterFileOf(machine, fault.region)) {
        // Freezing starts at the wait's first read, so earlier reads of the register behave as
        // recorded. For this kind the flag means that the freeze is in place.
        file->Freeze(fault.offset, fault.fromRead, fault.value);
        *reached = true;
      }
      break;
    case FaultKind::AuxNoReply:
    case FaultKind::AuxNack:
    case FaultKind::AuxDefer:
      machine.Display().Aux().SetReplyTap(
          [fault, reached, count = uint64_t{0}](uint32_t channel, const std::vector<uint8_t>& request,
                                                sim::AuxReply& reply) mutable {
            ++count;
            if (count == fault.ordinal) *reached = true;
            // Messages are counted over all channels, as in the recording. A NACK hits one
            // message, while silence and DEFER go on from the ordinal but only on the fault's
            // channel: with ordinal 7 on channel 0, message 8 on channel 1 passes and message 9 on
            // channel 0 is hit.
            const bool hit = fault.kind == FaultKind::AuxNack
                                 ? count == fault.ordinal
                                 : count >= fault.ordinal && channel == fault.channel;
            if (!hit) return;
            const bool native = IsNativeRequest(request);
            // Drops the sink's real answer, so that no data follows the NACK or DEFER code and a
            // missing reply has no bytes at all.
            reply.bytes.clear();
            switch (fault.kind) {
              case FaultKind::AuxNoReply:
                reply.outcome = sim::AuxReply::Outcome::NoReply;
                reply.description = "no reply (campaign fault)";
                break;
              case FaultKind::AuxNack:
                reply.outcome = sim::AuxReply::Outcome::Reply;
                reply.bytes = {native ? sim::kAuxNativeNack : sim::kAuxI2cNack};
                reply.description = "NACK (campaign fault)";
                break;
              default:
                reply.outcome = sim::AuxReply::Outcome::Reply;
                reply.bytes = {native ? sim::kAuxNativeDefer : sim::kAuxI2cDefer};
                reply.description = "DEFER (campaign fault)";
                break;
            }
          });
      break;
    case FaultKind::I2cNak:
      machine.Display().Gmbus().SetAddressTap(
          [fault, reached, count = uint64_t{0}](uint32_t, uint8_t, bool, bool acknowledged) mutable {
            if (!acknowledged) return false;
            // Refuses one START only; those after it are acknowledged again, so a retry can
            // succeed.
            if (++count != fault.ordinal) return true;
            *reached = true;
            return false;
          });
      break;
  }
  return reached;
}

// Call this after the boot. A refused allocation leaves the shared flag untouched, so that kind is
// judged by the allocation count instead.
bool FaultReached(sim::Machine& machine, const Fault& fault, const std::shared_ptr<bool>& flag) {
  if (fault.kind == FaultKind::AllocationFails) {
    return machine.Pei().PoolAllocations() >= fault.ordinal;
  }
  return *flag;
}

// Gives one site per allocation, wait and I2C START, and three per AUX message: 10 allocations, 4
// waits, 5 messages and 2 STARTs make 10 + 4 + 15 + 2 = 31 sites. The allocations must be in the
// order they were made, since the index becomes the ordinal.
std::vector<FaultSite> CampaignSites(const std::vector<sim::PeiCore::PoolBlock>& allocations,
                                     const std::vector<RegisterWait>& waits,
                                     const SideChannelRecording& sideChannels,
                                     const std::vector<ServiceSpan>& services) {
  std::vector<FaultSite> sites;
  for (size_t i = 0; i < allocations.size(); ++i) {
    FaultSite s;
    s.fault.kind = FaultKind::AllocationFails;
    s.fault.ordinal = i + 1;
    s.where = fmt::format("allocation #{} ({} bytes){}", i + 1, allocations[i].size,
                          ServiceOfAllocation(services, i + 1));
    sites.push_back(s);
  }
  for (const RegisterWait& w : waits) {
    FaultSite s;
    s.fault.kind = FaultKind::RegisterStuck;
    s.fault.region = w.region;
    s.fault.offset = w.offset;
    s.fault.fromRead = w.firstRead;
    // The register is held at the value the wait saw first, so the change that ended the wait in
    // the recording does not arrive.
    s.fault.value = w.firstValue;
    s.atNs = w.startNs;
    const std::string change =
        w.firstValue == w.lastValue
            ? fmt::format("{:#010x} throughout", w.firstValue)
            : fmt::format("{:#010x} until {:#010x}", w.firstValue, w.lastValue);
    s.where = fmt::format("{} {:#07x} from read {}: wait of {} reads, {}{}",
                          sim::RegionName(w.region), w.offset, w.firstRead, w.reads, change,
                          ServiceAt(services, w.startNs));
    sites.push_back(s);
  }
  for (const AuxMessage& m : sideChannels.aux) {
    for (FaultKind kind : {FaultKind::AuxNoReply, FaultKind::AuxNack, FaultKind::AuxDefer}) {
      FaultSite s;
      s.fault.kind = kind;
      s.fault.ordinal = m.ordinal;
      s.fault.channel = m.channel;
      s.atNs = m.atNs;
      // The mask keeps the index within the four port letters whatever the channel number is.
      s.where = fmt::format("AUX {} message #{}: {} (sink: {}){}", kPortNames[m.channel & 3],
                            m.ordinal, m.request, m.reply, ServiceAt(services, m.atNs));
      sites.push_back(s);
    }
  }
  for (const I2cStart& st : sideChannels.i2c) {
    FaultSite s;
    s.fault.kind = FaultKind::I2cNak;
    s.fault.ordinal = st.ordinal;
    s.atNs = st.atNs;
    s.where = fmt::format("I2C START #{}: pin pair {}, address {:#04x} {}{}", st.ordinal,
                          st.pinPair, st.address7, st.read ? "read" : "write",
                          ServiceAt(services, st.atNs));
    sites.push_back(s);
  }
  return sites;
}

}  // namespace tools
