// The program's subcommands; each file cmd_*.cpp adds its own.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/file_io.h"

namespace tools {

// A subcommand registers itself and returns the action to run when chosen;
// the action returns the process exit status.
using Action = std::function<int()>;

void AddRunCommand(CLI::App& app, Action& action);
void AddCampaignCommand(CLI::App& app, Action& action);
// `build` and `decode` hold one subcommand per blob kind; each blob's file
// adds its own under them.
void AddSaveStateCommands(CLI::App& build, CLI::App& decode, Action& action);
void AddVbtCommands(CLI::App& build, CLI::App& decode, Action& action);
void AddDecodeEdidCommand(CLI::App& decode, Action& action);
void AddFfsCommands(CLI::App& decode, Action& action);
// `clock` and its subcommands (wrpll).
void AddClockCommands(CLI::App& app, Action& action);

}  // namespace tools
