// firstlight decode edid FILE [--json]: an EDID blob, decoded.
#include <cstdio>
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/edid_report.h"

namespace tools {

// Adds the edid subcommand: its callback stores a closure in action, and that closure reads the
// file, decodes it and prints JSON or text. A damaged blob is still printed, and the exit status
// of 1 reports the damage.
void AddDecodeEdidCommand(CLI::App& decode, Action& action) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* edid = decode.add_subcommand("edid", "decode an EDID blob (base block and extensions)");
  edid->add_option("FILE", options->file, "the EDID file")->required();
  edid->add_flag("--json", options->json, "print the decoding as JSON");
  edid->callback([&action, options] {
    action = [options] {
      const EdidReport report = DecodeEdid(ReadBinaryFile(options->file, kEdidFile));
      if (options->json) {
        // By default dump throws on bytes that are not valid UTF-8; replace puts U+FFFD in their
        // place.
        std::printf("%s\n", EdidToJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      } else {
        std::fputs(FormatEdidText(report).c_str(), stdout);
      }
      return report.Damaged() ? 1 : 0;
    };
  });
}

}  // namespace tools
