// The program's reading of the records against the module's own layouts:
// the host build's offsetof, and the image's through the layout probe (the
// module's records compiled for i686 by the image's compiler). A field the
// reader places or sizes differently from either build, a record it sizes
// differently, or a record of the reader the module does not have, fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "module/include/driver_context.h"
#include "sim/cpu/image_module.h"
#include "sim/machine.h"
#include "tests/support/module_records.h"
#include "tools/records/record_reader.h"

namespace {

using tools::records::RecordSpec;

struct Pair {
  const RecordSpec* reader;
  const char* module;
};

#define FIRSTLIGHT_PAIR(Reader, S, FIELDS) Pair{&tools::records::Reader::kSpec, #S},
const Pair kPairs[] = {FIRSTLIGHT_MODULE_RECORDS(FIRSTLIGHT_PAIR)};
#undef FIRSTLIGHT_PAIR

struct Word {
  std::string what;
  uint32_t value;
};

// The reader's table for one pointer size, word for word as the probe and
// the host expansion lay theirs out.
std::vector<Word> ReaderTable(uint32_t pointerSize) {
  using namespace tools::records;
  std::vector<Word> out;
  for (const Pair& p : kPairs) {
    const RecordSpec& r = *p.reader;
    out.push_back({std::string(p.module) + " size", RecordSize(r, pointerSize)});
    for (uint32_t k = 0; k < r.fieldCount; ++k) {
      const std::string field = std::string(p.module) + "." + r.fields[k].name;
      out.push_back({field + " offset", FieldOffset(r, k, pointerSize)});
      out.push_back({field + " size", ElementSize(r.fields[k].type, pointerSize) * r.fields[k].count});
    }
  }
  return out;
}

void ExpectSameTable(const std::vector<Word>& reader, const std::vector<uint32_t>& module) {
  ASSERT_EQ(reader.size(), module.size()) << "the tables cover different fields";
  for (size_t k = 0; k < reader.size(); ++k) {
    EXPECT_EQ(reader[k].value, module[k]) << reader[k].what;
  }
}

TEST(RecordLayout, HostBuildRecordsAreLaidOutAsTheReaderReadsThem) {
  const std::vector<uint32_t> host = {FIRSTLIGHT_MODULE_RECORDS(FIRSTLIGHT_LAYOUT_RECORD)};
  ExpectSameTable(ReaderTable(sizeof(void*)), host);
  // The host allocates the context at its own size, which the reader looks for.
  sim::Machine machine;
  EXPECT_EQ(tools::records::ModuleMemory::HostBuild(machine).ContextAllocation(),
            DRIVER_CONTEXT_ALLOCATION);
}

TEST(RecordLayout, ImageRecordsAreLaidOutAsTheReaderReadsThem) {
  std::ifstream in(FIRSTLIGHT_LAYOUT_PROBE, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(bytes.empty()) << "no layout probe at " << FIRSTLIGHT_LAYOUT_PROBE;
  sim::Machine machine;
  sim::ImageModule probe(machine, bytes);
  const uint32_t table = probe.EntryPoint();
  const std::vector<Word> reader = ReaderTable(4);
  std::vector<uint32_t> image;
  for (size_t k = 0; k < reader.size(); ++k) image.push_back(probe.Cpu().Read32(table + 4 * k));
  ExpectSameTable(reader, image);
  EXPECT_EQ(probe.Cpu().Read32(table + 4 * reader.size()), 0xFFFFFFFFu)
      << "the image's table runs on past the reader's";
  // The context the image allocates holds the fields.
  EXPECT_LE(tools::records::RecordSize(tools::records::DriverContextRecord::kSpec, 4),
            tools::records::kImageContextAllocation);
}

TEST(RecordLayout, EveryRecordTheReaderKnowsHasItsModuleCounterpart) {
  std::set<std::string> paired;
  for (const Pair& p : kPairs) paired.insert(p.reader->name);
  for (const RecordSpec* r : tools::records::kAllRecords) {
    EXPECT_TRUE(paired.count(r->name)) << r->name << " is not held to a module record";
  }
}

}  // namespace
