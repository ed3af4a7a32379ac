// firstlight build vbt / decode vbt.
#include <cstdio>
#include <memory>
#include <string>

#include "tools/builders/vbt_builder.h"
#include "tools/commands.h"
#include "tools/scenario.h"

namespace tools {

// Adds the VBT subcommands for building and decoding. Building writes out the image that loading
// the scenario has already produced, and decoding prints an image read from a file. Both judge the
// image with WalkVbt and return 1 when it lists problems. The closures stored in action do the
// work after parsing.
void AddVbtCommands(CLI::App& build, CLI::App& decode, Action& action) {
  struct BuildOptions {
    std::string scenario;
    std::string output;
  };
  auto b = std::make_shared<BuildOptions>();
  CLI::App* buildCmd = build.add_subcommand("vbt", "build a scenario's video BIOS table image");
  buildCmd->add_option("SCENARIO", b->scenario, "scenario file (TOML) with a [vbt] section")
      ->required();
  buildCmd->add_option("-o,--output", b->output, "where to write the image")->required();
  buildCmd->callback([&action, b] {
    action = [b] {
      const Scenario scenario = LoadScenarioFile(b->scenario);
      // The image is optional in a scenario. Returning here keeps the dereferences below valid and
      // leaves any file already at the output path untouched.
      if (!scenario.saveState.vbtImage) {
        std::fprintf(stderr, "firstlight: %s has no [vbt] section\n", b->scenario.c_str());
        return 1;
      }
      WriteBinaryFile(b->output, *scenario.saveState.vbtImage);
      // Written whatever it holds (a scenario may describe a damaged table
      // on purpose), but what the module would stumble on is said, and
      // fails the command.
      const DecodedVbt decoded = WalkVbt(*scenario.saveState.vbtImage);
      std::printf("%s: %zu bytes, %zu blocks\n", b->output.c_str(),
                  scenario.saveState.vbtImage->size(), decoded.blocks.size());
      for (const std::string& p : decoded.problems) std::printf("problem: %s\n", p.c_str());
      return decoded.problems.empty() ? 0 : 1;
    };
  });

  // Shared, because CLI11 fills the string during parsing and the closure reads it after this
  // function has returned.
  auto file = std::make_shared<std::string>();
  CLI::App* decodeCmd =
      decode.add_subcommand("vbt", "print a video BIOS table image: blocks, child devices, panels");
  decodeCmd->add_option("FILE", *file, "VBT image")->required();
  decodeCmd->callback([&action, file] {
    action = [file] {
      const std::vector<uint8_t> image = ReadBinaryFile(*file, kVbtFile);
      std::fputs(DescribeVbt(image).c_str(), stdout);
      // DescribeVbt yields only text, so the image is walked again here to get the problems for
      // the exit status.
      return WalkVbt(image).problems.empty() ? 0 : 1;
    };
  });
}

}  // namespace tools
