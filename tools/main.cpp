// firstlight: runs the display module on a simulated platform, and builds
// and decodes the blobs it reads.
#include <cstdio>
#include <exception>

#include "tools/commands.h"
#include "tools/printable.h"

// Registers every subcommand on one CLI11 parser, parses the command line, then runs the single
// action the subcommands share by reference. The action is called only after parsing has finished,
// so parse errors and errors of the work itself take separate paths.
int main(int argc, char** argv) {
  CLI::App app{
      "firstlight: boot the early display module on a simulated platform, see what it does,\n"
      "and build or decode the blobs it reads"};
  app.require_subcommand(1);
  tools::Action action;
  tools::AddRunCommand(app, action);
  tools::AddCampaignCommand(app, action);
  CLI::App* build = app.add_subcommand("build", "build a blob from a scenario");
  build->require_subcommand(1);
  CLI::App* decode = app.add_subcommand("decode", "print a blob readably");
  decode->require_subcommand(1);
  tools::AddSaveStateCommands(*build, *decode, action);
  tools::AddVbtCommands(*build, *decode, action);
  tools::AddDecodeEdidCommand(*decode, action);
  tools::AddFfsCommands(*decode, action);
  tools::AddClockCommands(app, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports a help request by throwing; exit prints the fitting text and returns the
    // process status.
    return app.exit(e);
  }
  try {
    // An action left unset gives status 1.
    return action ? action() : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "firstlight: %s\n", tools::EscapeText(e.what()).c_str());
    return 1;
  }
}
