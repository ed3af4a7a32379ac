/*
 * Runs each work item in a forked child, so a crash or a hang there costs only that item's result.
 * RunIsolated keeps up to the allowed number of children going, Start forks one, and Collect reaps
 * it once its pipe reports the end. A child hands its output back through a temporary file and
 * leaves through FinishIsolated, which work may also call itself to choose the exit code.
 */
#include "tools/isolated_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>

namespace tools {

namespace {

// The result file of the child this process is; -1 in the parent.
int gResultFd = -1;

constexpr int kExceptionExit = 4;

// Continues after short writes and interruptions. Any other failure drops the rest silently.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// The child wrote through the same open file, so the shared position stands at the end of its
// text; without the rewind nothing would be read.
std::string ReadAll(std::FILE* file) {
  std::string out;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

struct Child {
  pid_t pid = -1;
  int life = -1;  // read end of a pipe whose write end only the child holds
  std::FILE* result = nullptr;
  std::FILE* errors = nullptr;
};

// Returns only in the parent. Output goes to files and not pipes, so a child with much to say
// never blocks on a parent that reads only after its end.
Child Start(const std::function<std::string()>& work, unsigned wallSeconds) {
  Child c;
  c.result = std::tmpfile();
  c.errors = std::tmpfile();
  int life[2];
  if (c.result == nullptr || c.errors == nullptr || ::pipe(life) != 0) {
    throw std::system_error(errno, std::generic_category(), "campaign: cannot set up a child");
  }
  // Text still buffered here would be copied into the child and could be written twice.
  std::fflush(nullptr);
  c.pid = ::fork();
  if (c.pid < 0) throw std::system_error(errno, std::generic_category(), "campaign: fork");
  if (c.pid == 0) {
    ::close(life[0]);
    ::dup2(fileno(c.errors), STDOUT_FILENO);
    ::dup2(fileno(c.errors), STDERR_FILENO);
    // From here on FinishIsolated works in this process.
    gResultFd = fileno(c.result);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(wallSeconds);
    std::string output;
    try {
      output = work();
    } catch (const std::exception& e) {
      WriteAll(STDERR_FILENO, std::string("exception: ") + e.what() + "\n");
      ::_exit(kExceptionExit);
    }
    FinishIsolated(output, 0);
  }
  ::close(life[1]);
  c.life = life[0];
  return c;
}

// Call it once per child, after its pipe has signalled; earlier, waitpid would block the whole
// scheduler. The exit code is 0 for a child killed by a signal, so exited must be looked at first.
// Death by SIGALRM is taken as the time limit.
IsolatedResult Collect(Child& c) {
  IsolatedResult r;
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exited = WIFEXITED(status);
  r.exitCode = r.exited ? WEXITSTATUS(status) : 0;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.wallClockExpired = r.signal == SIGALRM;
  r.output = ReadAll(c.result);
  r.errors = ReadAll(c.errors);
  std::fclose(c.result);
  std::fclose(c.errors);
  ::close(c.life);
  return r;
}

}  // namespace

void FinishIsolated(const std::string& output, int exitCode) {
  if (gResultFd < 0) std::abort();
  WriteAll(gResultFd, output);
  // No destructors, no exit handlers: the child's state is the parent's
  // copy, and a leak check at exit would report the parent's memory.
  ::_exit(exitCode);
}

// Results stand in the order of work, whatever order the children end in. With five items and two
// jobs, items 0 and 1 start, and item 2 starts once either has been collected.
std::vector<IsolatedResult> RunIsolated(const std::vector<std::function<std::string()>>& work,
                                        unsigned jobs, unsigned wallSeconds) {
  std::vector<IsolatedResult> results(work.size());
  std::map<size_t, Child> running;
  size_t next = 0;
  if (jobs == 0) jobs = 1;
  while (next < work.size() || !running.empty()) {
    while (running.size() < jobs && next < work.size()) {
      running.emplace(next, Start(work[next], wallSeconds));
      ++next;
    }
    // A child's end of its life pipe closes when it ends, however it ends.
    std::vector<pollfd> fds;
    std::vector<size_t> index;
    for (const auto& [i, c] : running) {
      fds.push_back(pollfd{c.life, POLLIN, 0});
      index.push_back(i);
    }
    // Waits without a timeout; the alarm set in each child bounds the wait when wallSeconds is not
    // 0. Nothing is written to the pipes, so an event means the write end has closed.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "campaign: poll");
    }
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      // Looked up by key, because index was filled before this loop began erasing entries.
      auto it = running.find(index[k]);
      results[index[k]] = Collect(it->second);
      running.erase(it);
    }
  }
  return results;
}

}  // namespace tools
