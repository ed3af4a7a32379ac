// The firmware image booted on the machine's emulated i386 does exactly what
// the host build does: for every example scenario and the fault cases, the
// same statuses, the same results, the same save state afterwards, the same
// device events and signals, the same access trace, access for access, and
// the same report, text and JSON, down to the records the bring-up left in
// pool memory (read in each build's own layout).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "sim/machine.h"
#include "tools/boot.h"
#include "tools/scenario.h"

namespace {

// A missing image yields an empty vector, which the test turns into a failure before any boot.
std::vector<uint8_t> ImageBytes() {
  std::ifstream in(FIRSTLIGHT_IMAGE, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What one boot left behind, held by value so that two runs can be compared after both machines
// are finished.
struct BootRun {
  tools::BootReport report;
  std::vector<sim::Access> trace;
  std::vector<sim::Event> events;
  std::vector<sim::Signal> signals;
  std::vector<uint8_t> saveState;
};

// One scenario to boot both ways. An empty fault means the machine is left as the scenario
// describes it, and an empty expectInitialize means the two builds just have to agree with each
// other.
struct Case {
  std::string name;
  tools::Scenario scenario;
  std::function<void(sim::Machine&)> fault;
  // What the host build's InitializeGraphics returns, so that a fault case
  // that no longer faults shows.
  std::optional<EFI_STATUS> expectInitialize;
};

// A null image runs the host build, otherwise the image runs on the emulated processor. The rest
// of the setup is shared, so a difference between two runs of one case comes from the build.
BootRun BootOneWay(const Case& c, const std::vector<uint8_t>* image) {
  BootRun run;
  run.report = tools::BootScenario(
      c.scenario, nullptr,
      [&](sim::Machine& m) {
        // Recording is switched on and the fault placed before the boot starts, so the trace
        // covers the run from its first access.
        m.Log().RecordAll();
        if (c.fault) c.fault(m);
      },
      [&](sim::Machine& m) {
        // The logs belong to the machine, so they are copied while this callback still has it.
        run.trace = m.Log().Records();
        run.events = m.Log().Events();
        run.signals = m.Log().Signals();
        run.saveState = m.SaveStateBytes();
      },
      image);
  return run;
}

// Records hold pointers, so the pool's events name other sizes at 32 bits.
std::string WithoutPoolSizes(const std::string& source, std::string t) {
  // Other sources may also print sizes, and those have to match exactly, so their text is left
  // alone.
  if (source != "pool") return t;
  for (size_t at = t.find(" of "); at != std::string::npos; at = t.find(" of ", at + 1)) {
    size_t end = at + 4;
    while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
    // At least one digit and the word bytes must follow, so " of 224 bytes" becomes " of N bytes"
    // while other uses of " of " stay as they are.
    if (end > at + 4 && t.compare(end, 6, " bytes") == 0) t.replace(at + 4, end - at - 4, "N");
  }
  return t;
}

// The run's report as the program prints it, less what is each build's own:
// the pool's byte count (the image's records hold 32-bit pointers), the
// sizes its events name, and the image's own line.
std::vector<std::string> ReportLines(const tools::BootReport& r) {
  std::vector<std::string> lines;
  const std::string text = tools::FormatText(r);
  // A last line without a newline is still taken: its end becomes the text's length, and the next
  // start is then past it.
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("firmware image:", 0) == 0) continue;
    // Just the number goes; what follows " bytes" is still compared. The line has to contain that
    // word, since substr throws when find gives npos.
    if (line.rfind("pool: ", 0) == 0) line = "pool: N" + line.substr(line.find(" bytes"));
    if (line.find("[pool] ") != std::string::npos) line = WithoutPoolSizes("pool", line);
    lines.push_back(line);
  }
  return lines;
}

nlohmann::json ReportJson(const tools::BootReport& r) {
  nlohmann::json j = tools::ToJson(r);
  j.erase("image");
  j.erase("pool_bytes");
  // The loop variable is a reference, so the masked text replaces the event inside the document.
  for (auto& e : j["events"]) {
    const std::string line = e.get<std::string>();
    if (line.find("[pool] ") != std::string::npos) e = WithoutPoolSizes("pool", line);
  }
  return j;
}

void ExpectSameReport(const tools::BootReport& host, const tools::BootReport& image) {
  const std::vector<std::string> h = ReportLines(host), i = ReportLines(image);
  // Running to the longer of the two reports shows a missing last line as a difference as well.
  for (size_t k = 0; k < std::max(h.size(), i.size()); ++k) {
    const std::string a = k < h.size() ? h[k] : "(no line)", b = k < i.size() ? i[k] : "(no line)";
    if (a != b) {
      ADD_FAILURE() << "report line " << k << " differs:\n  host:  " << a << "\n  image: " << b;
      // One extra line shifts all that follow, so the first difference is the useful one and the
      // rest would be noise.
      break;
    }
  }
  EXPECT_EQ(ReportJson(host).dump(1), ReportJson(image).dump(1));
}

// The padded width of 10 includes the 0x, so addresses and values print with at least eight digits
// and line up between the host and image lines.
std::string Describe(const sim::Access& a) {
  return fmt::format("{} ns {} w{} {} {:#010x}+{:#x} = {:#010x}", a.timeNs,
                     sim::AccessKindName(a.kind), a.width, sim::RegionName(a.region), a.address,
                     a.offset, a.value);
}

// Time is part of the match: the same access made at a later virtual time counts as different, so
// delays and polling loops have to agree too.
bool Same(const sim::Access& a, const sim::Access& b) {
  return a.timeNs == b.timeNs && a.kind == b.kind && a.width == b.width && a.region == b.region &&
         a.address == b.address && a.offset == b.offset && a.value == b.value;
}

// The summary results are compared first and the full trace last, so a failure shows its effect as
// well as the first access that went astray. A fatal assertion leaves this function alone, and the
// caller still compares the reports.
void ExpectSameRun(const BootRun& host, const BootRun& image) {
  const tools::BootReport& h = host.report;
  const tools::BootReport& i = image.report;
  EXPECT_EQ(h.entryStatus, i.entryStatus);
  EXPECT_EQ(h.graphicsPpiFound, i.graphicsPpiFound);
  // The loop below indexes both lists by one counter, so their lengths must be equal.
  ASSERT_EQ(h.services.size(), i.services.size());
  for (size_t k = 0; k < h.services.size(); ++k) {
    EXPECT_EQ(h.services[k].status, i.services[k].status) << h.services[k].name;
  }
  EXPECT_EQ(h.displayLit, i.displayLit);
  EXPECT_EQ(h.chipsetBitSet, i.chipsetBitSet);
  EXPECT_EQ(h.aperturePagesLanded, i.aperturePagesLanded);
  EXPECT_EQ(h.locatorAddress, i.locatorAddress);
  // The ranges are flattened into plain numbers so that one comparison covers them. A list that is
  // absent gives an empty vector, while one that is present starts with its count, even if that is
  // 0.
  auto ranges = [](const std::optional<tools::RangeListResult>& r) {
    std::vector<uint64_t> out;
    if (!r) return out;
    out.push_back(r->count);
    for (const auto& range : r->ranges) {
      out.push_back(range.base);
      out.push_back(range.length);
    }
    return out;
  };
  EXPECT_EQ(h.gttRange.has_value(), i.gttRange.has_value());
  EXPECT_EQ(ranges(h.gttRange), ranges(i.gttRange));
  EXPECT_EQ(h.framebufferRanges.has_value(), i.framebufferRanges.has_value());
  EXPECT_EQ(ranges(h.framebufferRanges), ranges(i.framebufferRanges));
  EXPECT_EQ(h.virtualTimeNs, i.virtualTimeNs);
  EXPECT_EQ(h.poolAllocations, i.poolAllocations);
  EXPECT_EQ(h.accessCounts, i.accessCounts);
  EXPECT_EQ(host.saveState, image.saveState) << "the save state differs after the boot";

  EXPECT_EQ(host.events.size(), image.events.size());
  // Going as far as the shorter list still finds the first difference when the lengths disagree,
  // which says more than the two counts.
  for (size_t k = 0; k < std::min(host.events.size(), image.events.size()); ++k) {
    const sim::Event& a = host.events[k];
    const sim::Event& b = image.events[k];
    if (a.timeNs != b.timeNs || a.source != b.source ||
        WithoutPoolSizes(a.source, a.text) != WithoutPoolSizes(b.source, b.text)) {
      ADD_FAILURE() << "event " << k << " differs:\n  host:  " << a.timeNs << " [" << a.source
                    << "] " << a.text << "\n  image: " << b.timeNs << " [" << b.source << "] "
                    << b.text;
      break;
    }
  }
  EXPECT_EQ(host.signals.size(), image.signals.size());
  for (size_t k = 0; k < std::min(host.signals.size(), image.signals.size()); ++k) {
    const sim::Signal& a = host.signals[k];
    const sim::Signal& b = image.signals[k];
    if (a.timeNs != b.timeNs || a.track != b.track || a.kind != b.kind || a.value != b.value ||
        a.label != b.label) {
      ADD_FAILURE() << "signal " << k << " differs: host " << a.timeNs << " " << a.track
                    << ", image " << b.timeNs << " " << b.track;
      break;
    }
  }

  // Two empty traces would be equal and prove nothing.
  ASSERT_FALSE(host.trace.empty());
  const size_t n = std::min(host.trace.size(), image.trace.size());
  for (size_t k = 0; k < n; ++k) {
    if (!Same(host.trace[k], image.trace[k])) {
      std::string context;
      // Up to three accesses before the difference are printed for orientation. They matched in
      // both runs, so the host's stand for both. The test on k avoids an unsigned wrap near the
      // start: for k = 1 the loop begins at 0.
      for (size_t j = k >= 3 ? k - 3 : 0; j < k; ++j) context += "\n  both:  " + Describe(host.trace[j]);
      ADD_FAILURE() << "access " << k << " of " << host.trace.size() << " differs:" << context
                    << "\n  host:  " << Describe(host.trace[k])
                    << "\n  image: " << Describe(image.trace[k]);
      // After a difference the lengths say nothing new, so the check below is reached just when
      // the shorter trace is a prefix of the longer.
      return;
    }
  }
  EXPECT_EQ(host.trace.size(), image.trace.size()) << "one trace runs on past the other";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::vector<std::filesystem::path> examples;
  for (const auto& entry : std::filesystem::directory_iterator(FIRSTLIGHT_SOURCE_DIR "/examples")) {
    if (entry.path().extension() == ".toml") examples.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the cases the same order on each system.
  std::sort(examples.begin(), examples.end());
  for (const auto& path : examples) {
    cases.push_back({path.filename().string(), tools::LoadScenarioFile(path), {}, {}});
  }

  const std::string notebook(tools::DefaultScenarioText());
  auto withMachineKeys = [&](const std::string& keys) {
    std::string text = notebook;
    // The header with its newline is 10 characters, so the keys land directly under it, inside its
    // table. The default scenario text has to contain that header for this to work.
    text.insert(text.find("[machine]\n") + 10, keys);
    return tools::ParseScenario(text, "notebook", FIRSTLIGHT_SOURCE_DIR "/examples");
  };
  cases.push_back({"dead power well", withMachineKeys("power_well_dead = true\n"), {},
                   EFI_DEVICE_ERROR});

  tools::Scenario quiet = tools::DefaultScenario();
  quiet.machine.interruptsEnabled = false;
  cases.push_back({"interrupts disabled at entry", quiet, {}, EFI_SUCCESS});

  // Damaged tables: cut short, and every byte of the block area flipped in
  // a fixed pattern; the module reads both with its size in hand.
  const tools::Scenario base = tools::DefaultScenario();
  if (base.saveState.vbtImage) {
    tools::Scenario cut = base;
    // The tables keep their own size fields while the buffer holds half the bytes, so those fields
    // now promise more than is there.
    cut.saveState.vbtImage->resize(cut.saveState.vbtImage->size() / 2);
    cases.push_back({"VBT cut in half", cut, {}, {}});
    tools::Scenario flipped = base;
    auto& bytes = *flipped.saveState.vbtImage;
    // One byte in seven is changed, starting at 0x30, by a value that depends on its position:
    // 0x8A at 0x30, 0x91 at 0x37. Both builds read the same damage because nothing here is random.
    for (size_t k = 0x30; k < bytes.size(); k += 7) bytes[k] ^= uint8_t(0x5A + k);
    cases.push_back({"VBT with damaged blocks", flipped, {}, {}});
  }

  // A refused allocation: the context, a record on the way, a late one.
  for (uint32_t nth : {1u, 4u, 12u}) {
    // Just the first refusal has a fixed result, since without a context there is nothing to go on
    // with. For the 4th and 12th the two builds must merely agree. The number is captured by
    // value, because the function is called long after this loop has ended.
    cases.push_back({"allocation " + std::to_string(nth) + " refused", base,
                     [nth](sim::Machine& m) { m.Pei().FailAllocation(nth); },
                     nth == 1 ? std::optional<EFI_STATUS>(EFI_OUT_OF_RESOURCES) : std::nullopt});
  }
  return cases;
}

TEST(ImageBoot, EveryCaseGivesTheHostBuildsTrace) {
  const std::vector<uint8_t> image = ImageBytes();
  ASSERT_FALSE(image.empty()) << "no firmware image at " << FIRSTLIGHT_IMAGE;
  const std::vector<Case> cases = Cases();
  ASSERT_GE(cases.size(), 3u);
  // Tracks whether some host report listed a device; otherwise the record comparison could pass
  // with nothing to compare.
  bool anyDevices = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BootRun host = BootOneWay(c, nullptr);
    if (c.expectInitialize) {
      ASSERT_FALSE(host.report.services.empty());
      // The first service is InitializeGraphics. Checking it on the host is enough, because
      // ExpectSameRun holds the image to the same status.
      EXPECT_EQ(host.report.services[0].status, *c.expectInitialize);
    }
    const BootRun onImage = BootOneWay(c, &image);
    ASSERT_TRUE(onImage.report.image.has_value());
    EXPECT_GT(onImage.report.image->relocations, 0u);
    // Loading away from the link address is what makes the relocations matter: an address left
    // unadjusted would point at the wrong place.
    EXPECT_NE(onImage.report.image->loadAddress, onImage.report.image->linkBase);
    ExpectSameRun(host, onImage);
    ExpectSameReport(host.report, onImage.report);
    anyDevices = anyDevices || (host.report.devices && !host.report.devices->devices.empty());
  }
  EXPECT_TRUE(anyDevices) << "no case lists a display device, so the reports compare no records";
}

}  // namespace
