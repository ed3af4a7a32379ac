// firstlight decode ffs: the firmware file the firmware build writes.
#include <cstdio>
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/ffs_decoder.h"

namespace tools {

// Adds the ffs subcommand, whose closure reads and decodes the file, prints the result whatever
// was found, and returns 1 when the decoder listed a problem.
void AddFfsCommands(CLI::App& decode, Action& action) {
  auto file = std::make_shared<std::string>();
  CLI::App* cmd = decode.add_subcommand(
      "ffs", "print a firmware file (FFS): header, sections, and whether its checksums verify");
  // CLI11 binds to the string itself and fills it during parsing, so the shared pointer must keep
  // it alive.
  cmd->add_option("FILE", *file, "FFS file (the firmware build writes firstlight.ffs)")->required();
  cmd->callback([&action, file] {
    action = [file] {
      const DecodedFfs decoded = DecodeFfs(ReadBinaryFile(*file, kFfsFile));
      std::fputs(FormatFfs(decoded).c_str(), stdout);
      return decoded.problems.empty() ? 0 : 1;
    };
  });
}

}  // namespace tools
