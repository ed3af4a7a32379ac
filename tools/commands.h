// The program's subcommands; each file cmd_*.cpp adds its own.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace tools {

// A subcommand registers itself and returns the action to run when chosen;
// the action returns the process exit status.
using Action = std::function<int()>;

void AddRunCommand(CLI::App& app, Action& action);
// Subcommands of `decode`.
void AddDecodeEdidCommand(CLI::App& decode, Action& action);

}  // namespace tools
