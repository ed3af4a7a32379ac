// Running the firstlight program the build made, as a user would.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProgramResult {
  int exit = -1;
  std::string out;  // standard output and standard error
  // The largest resident set of the run, as wait4 reports it. Linux
  // carries a process's peak across exec, so this is at least the peak of
  // the test process that started the run (`inheritedRssKb`); only what
  // lies above that is the program's own.
  long maxRssKb = 0;
  long inheritedRssKb = 0;
};

// Runs `firstlight ARGS` through the shell, and measures the memory it
// took (the process's own peak resident set, from wait4).
inline ProgramResult RunProgram(const std::string& args) {
  const std::string command = std::string("exec ") + FIRSTLIGHT_PROGRAM + " " + args + " 2>&1";
  ProgramResult r;
  struct rusage self {};
  if (getrusage(RUSAGE_SELF, &self) == 0) r.inheritedRssKb = self.ru_maxrss;
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return r;
  }
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) r.out.append(buffer.data(), size_t(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) == pid) {
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
  }
  return r;
}

// Whether this build runs under the sanitizers, whose own memory use makes
// resident-set figures meaningless.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A directory of its own for a test's files, removed with everything in it
// when the test ends.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag)
      : dir_(std::filesystem::temp_directory_path() /
             ("firstlight-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes the bytes to a file of that name; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::filesystem::path dir_;
};

// The notebook example with `edits` (each text replaced once, after its
// files are named by their full paths), written into `dir` as `name`.
// Returns its path; each edit whose text the example no longer has is
// added to `missing` (or makes the result empty when there is none).
inline std::string EditedNotebook(const ScratchDir& dir, const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& edits,
                                  std::vector<std::string>* missing = nullptr) {
  const std::string examples = std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/";
  std::ifstream in(examples + "notebook.toml");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::pair<std::string, std::string>> all = {
      {"\"panel-BOE08A6.bin\"", "\"" + examples + "panel-BOE08A6.bin\""},
      {"\"notebook-desktop.png\"", "\"" + examples + "notebook-desktop.png\""}};
  all.insert(all.end(), edits.begin(), edits.end());
  for (const auto& [from, to] : all) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
      if (missing == nullptr) return {};
      missing->push_back(from);
      continue;
    }
    text.replace(at, from.size(), to);
  }
  return dir.Write(name, text);
}

// The notebook example with 1 GB of stolen memory in state mode 1, written
// into `dir`: the module maps every page (over 524288 writes), a long boot.
// Returns its path, or empty when the example no longer reads as expected.
inline std::string OneGigabyteNotebook(const ScratchDir& dir) {
  return EditedNotebook(dir, "big.toml", {{"stolen_mb = 64 ", "stolen_mb = 1024"}});
}

}  // namespace testing_support
