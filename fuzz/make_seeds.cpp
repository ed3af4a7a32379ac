// Writes the seed corpus of every fuzz target into DIR/<target>/: the
// EDIDs of the shared set, the VBTs and save states the builders make
// for the example scenarios and for variations of the notebook, and small
// reply streams for the side-channel targets.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "tools/builders/save_state_builder.h"
#include "tools/builders/vbt_builder.h"
#include "tools/scenario.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> WithPrefix(const std::vector<uint8_t>& blob) {
  std::vector<uint8_t> out(5, 0);  // flags 0: the locator points at the blob
  out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

// Variations of the notebook's table: every device type, the analog
// output, an LVDS panel, a combination count past the table.
std::vector<tools::VbtDescription> VbtVariations() {
  std::vector<tools::VbtDescription> out;
  tools::VbtDescription all;
  all.analogPresent = true;
  all.crtDdcPin = 2;
  all.internalPanelKind = 1;
  all.panelEdid = true;
  all.children[0] = {0x08, 0, 10, 0};
  const uint16_t types[] = {0x60D2, 0x60D6, 0x68C6, 0x68D2, 0x68D6};
  const uint16_t handles[] = {0x04, 0x40, 0x20, 0x04, 0x10};
  for (size_t i = 0; i < 5; ++i) all.children[i + 1] = {handles[i], types[i], uint8_t(7 + i % 3), 5};
  all.combinations = {{0x01, 0}, {0x08, 0}, {0x04, 0x40}, {0x08, 0x01}, {0x20, 0}};
  all.panels[0].timing = {138700, 1920, 160, 48, 32, 1080, 31, 3, 5, 344, 194};
  all.panels[0].colourDepthCode = 1;
  out.push_back(all);
  tools::VbtDescription lvds = all;
  lvds.children[0].port = 4;
  out.push_back(lvds);
  tools::VbtDescription counted = all;
  counted.combinationCount = 40;
  counted.panelIndex = 15;
  out.push_back(counted);
  tools::VbtDescription sparse = all;
  sparse.omitBlocks = {27, 40, 42, 43};
  out.push_back(sparse);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  const fs::path edids = fs::path(FIRSTLIGHT_SHARED_DIR) / "edid";
  if (fs::is_directory(edids)) {
    for (const auto& entry : fs::directory_iterator(edids)) {
      if (entry.path().extension() != ".bin") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      Write(root / "edid", entry.path().filename().string(),
            std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
  }

  std::vector<tools::Scenario> scenarios;
  for (const auto& entry : fs::directory_iterator(fs::path(FIRSTLIGHT_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".toml") scenarios.push_back(tools::LoadScenarioFile(entry.path()));
  }
  for (const tools::Scenario& s : scenarios) {
    Write(root / "save_state", s.name + ".bin", WithPrefix(tools::BuildSaveState(s.saveState)));
    if (s.saveState.vbtImage) Write(root / "vbt", s.name + ".vbt", *s.saveState.vbtImage);
  }
  Write(root / "save_state", "notebook-mode2.bin", WithPrefix(fuzz::QuickSaveState()));
  int n = 0;
  for (const tools::VbtDescription& d : VbtVariations()) {
    const std::vector<uint8_t> vbt = tools::BuildVbt(d);
    Write(root / "vbt", "variation-" + std::to_string(n) + ".vbt", vbt);
    Write(root / "save_state", "variation-" + std::to_string(n) + ".bin",
          WithPrefix(fuzz::QuickSaveState(vbt)));
    ++n;
  }
  tools::DisplayStateDescription display;
  display.width = 1024;
  display.height = 768;
  Write(root / "save_state", "two-displays.bin",
        WithPrefix(tools::SaveStateBuilder().Header(2, true, 1).PciResources({})
                       .Aperture({{0, {1, 2, 3, 4}}, {0x1000, std::vector<uint8_t>(64, 0x20)}})
                       .DisplayState(display).DisplayState(display).End().Build()));

  // AUX and I2C inputs: operations from the front, then what the devices
  // answer, which the targets take from the end, the last byte first.
  auto bothEnds = [](std::vector<uint8_t> operations, const std::vector<uint8_t>& fromTheEnd) {
    operations.insert(operations.end(), fromTheEnd.rbegin(), fromTheEnd.rend());
    return operations;
  };
  // The sinks' own answers, then NACK, DEFER, short and empty replies, no
  // reply and receive errors: per message a mode byte, for a reply its
  // length and bytes.
  const std::vector<uint8_t> everyOperation = {
      0x00, 0x80,                                // the panel's and a monitor's EDID
      0x01, 0, 0x00, 0x00, 0x00, 0x08, 16, 0,    // 16 DPCD bytes at 0, port A
      0x01, 1, 0x00, 0x02, 0x00, 0x09, 20, 0,    // 20 at 0x200, port B
      0x02, 0, 0x00, 0x01, 0x00, 0x08, 2, 0x0A, 0x84, 0x00, 0x00,  // 0x840A to 0x100
      0x03, 0, 8, 0};                            // 8 EDID bytes over I2C
  Write(root / "aux", "own-replies", bothEnds(everyOperation, std::vector<uint8_t>(64, 0x00)));
  Write(root / "aux", "nack-defer",
        bothEnds(everyOperation, {0x80, 1, 0x10, 0x80, 1, 0x40, 0x80, 1, 0x20, 0x80, 1, 0x80,
                                  0x80, 0, 0xE0, 0xF0}));
  Write(root / "aux", "short-replies",
        bothEnds(everyOperation, {0x80, 3, 0x00, 0x12, 0x14, 0x80, 17, 0x00, 0xFF}));
  // DDC devices that answer, that stop acknowledging, that send a header,
  // and a semaphore held: from the end, the semaphore byte (0xFF: held),
  // the NAK-after byte (160 or more: never), then the devices' answers.
  const std::vector<uint8_t> everyRead = {0x00, 0x80,                      // both EDID reads
                                          0x01, 2, 0xA0, 0x00, 8, 0,       // header, pin pair 2
                                          0x01, 5, 0x80, 0x00, 16, 0,      // dual-mode adaptor
                                          0x01, 5, 0xA0, 0x80, 1, 0,       // one byte at 0x80
                                          0x01, 3, 0xA0, 0x00, 0x08, 0x02};  // 520 bytes
  std::vector<uint8_t> answers = {0x00, 0xFF};
  answers.resize(602, 0x20);
  Write(root / "i2c", "answers", bothEnds(everyRead, answers));
  Write(root / "i2c", "header",
        bothEnds({0x01, 2, 0xA0, 0x00, 8, 0}, {0x00, 0xFF, 0x20, 0x20, 0x20, 0x00, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  Write(root / "i2c", "no-ack", bothEnds({0x00}, {0x00, 10, 0x20, 0x20, 0x01, 0x02, 0x03}));
  Write(root / "i2c", "semaphore-held", bothEnds({0x01, 2, 0xA0, 0x00, 8, 0}, {0xFF, 0xFF}));
  return 0;
}
