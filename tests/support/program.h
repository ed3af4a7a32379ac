// Running the firstlight program the build made, as a user would.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace testing_support {

struct ProgramResult {
  int exit = -1;
  std::string out;  // standard output and standard error
};

inline ProgramResult RunProgram(const std::string& args) {
  const std::string command = std::string(FIRSTLIGHT_PROGRAM) + " " + args + " 2>&1";
  ProgramResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace testing_support
