// firstlight build savestate SCENARIO -o FILE, firstlight decode savestate
// FILE.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "tools/builders/save_state_builder.h"
#include "tools/commands.h"
#include "tools/save_state_decoder.h"
#include "tools/scenario.h"

namespace tools {

// Adds the two directions of the save-state tools: one builds a blob from a scenario and writes
// it, the other reads a blob and prints it. Both run DecodeSaveState, so a freshly built blob is
// judged by the same decoder as one read from a file, and both return 1 when it lists problems.
// Each callback only stores its closure in action, which runs after parsing.
void AddSaveStateCommands(CLI::App& build, CLI::App& decode, Action& action) {
  struct BuildOptions {
    std::string scenario;
    std::string output;
  };
  auto b = std::make_shared<BuildOptions>();
  CLI::App* buildCmd = build.add_subcommand("savestate", "build a scenario's save-state blob");
  buildCmd->add_option("SCENARIO", b->scenario, "scenario file (TOML)")->required();
  buildCmd->add_option("-o,--output", b->output, "where to write the blob")->required();
  buildCmd->callback([&action, b] {
    action = [b] {
      const Scenario scenario = LoadScenarioFile(b->scenario);
      const std::vector<uint8_t> blob = BuildSaveState(scenario.saveState);
      WriteBinaryFile(b->output, blob);
      // Written whatever it holds (to be decoded or booted), but what the
      // module would stumble on is said, and fails the command.
      const DecodedSaveState decoded = DecodeSaveState(blob);
      // The record count comes from decoding the finished blob, not from the scenario, so it shows
      // what a reader of the file would find.
      std::printf("%s: %zu bytes, %zu records\n", b->output.c_str(), blob.size(),
                  decoded.records.size());
      for (const std::string& p : decoded.problems) std::printf("problem: %s\n", p.c_str());
      return decoded.problems.empty() ? 0 : 1;
    };
  });

  struct DecodeOptions {
    std::string file;
    bool json = false;
  };
  // Separate from the build options, so the two subcommands share no parsed state; the closure's
  // copy of the pointer keeps it alive.
  auto d = std::make_shared<DecodeOptions>();
  CLI::App* decodeCmd = decode.add_subcommand("savestate", "print a save-state blob readably");
  decodeCmd->add_option("FILE", d->file, "save-state blob")->required();
  decodeCmd->add_flag("--json", d->json, "print it as JSON");
  decodeCmd->callback([&action, d] {
    action = [d] {
      const DecodedSaveState decoded = DecodeSaveState(ReadBinaryFile(d->file, kSaveStateFile));
      if (d->json) {
        // Text in the blob may not be valid UTF-8, on which a plain dump would throw.
        std::printf("%s\n", SaveStateJson(decoded).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      } else {
        std::fputs(FormatSaveState(decoded).c_str(), stdout);
      }
      return decoded.problems.empty() ? 0 : 1;
    };
  });
}

}  // namespace tools
