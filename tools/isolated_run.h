// Running work in forked children, so that a crash, a sanitizer report or
// a hang of one piece of work is seen from outside and ends nothing else.
// Each child's standard output and error are kept; its work hands back a
// string.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

struct IsolatedResult {
  bool exited = false;  // the child exited (else a signal ended it)
  int exitCode = 0;
  int signal = 0;
  bool wallClockExpired = false;  // ended by its wall-clock alarm
  std::string output;  // what the work returned, or gave FinishIsolated
  std::string errors;  // the child's standard output and error
};

// Ends the child at once with `output` as its result and `exitCode` as
// its exit status: for work that must stop from deep inside (a machine
// whose virtual clock passed its bound). Outside a child it aborts.
[[noreturn]] void FinishIsolated(const std::string& output, int exitCode);

// Runs each piece of work in a child of its own, at most `jobs` at a time,
// each stopped by SIGALRM after `wallSeconds`. Results in the work's order.
std::vector<IsolatedResult> RunIsolated(const std::vector<std::function<std::string()>>& work,
                                        unsigned jobs, unsigned wallSeconds);

}  // namespace tools
