/*
 * Reads whole files into memory under a size limit and writes them back out, reporting failures as
 * exceptions that name the path. Both readers share one template, so binary and text input get the
 * same checks and the text is not converted.
 */
#include "tools/file_io.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tools {

namespace {

// Reads at most limit + 1 bytes: one more than allowed is enough to know
// the file is too large, whatever it is (a device, a pipe, a file).
template <typename Bytes>
Bytes ReadLimited(const std::filesystem::path& path, const FileLimit& limit) {
  std::error_code ec;
  // With an error code the test does not throw; a missing path counts as no directory and is
  // reported by the open below.
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error(fmt::format("{}: is a directory, not a file", path.string()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(
        fmt::format("{}: cannot read the file ({})", path.string(), std::strerror(errno)));
  }
  Bytes bytes;
  constexpr size_t kChunk = 1u << 16;
  while (in) {
    // Grows by a full chunk, then trims to what arrived. A file of 70000 bytes gives 65536, then
    // 4464, and the short read ends the loop.
    const size_t at = bytes.size();
    bytes.resize(at + kChunk);
    in.read(reinterpret_cast<char*>(bytes.data() + at), std::streamsize(kChunk));
    bytes.resize(at + size_t(in.gcount()));
    // Checked after each chunk, so memory use stays within one chunk of the limit. A file of
    // exactly the limit passes.
    if (bytes.size() > limit.bytes) {
      throw std::runtime_error(fmt::format("{}: more than {} bytes; {}", path.string(),
                                           limit.bytes, limit.why));
    }
  }
  // Reaching the end sets the fail and eof bits but not bad, which is left for real read errors.
  if (in.bad()) throw std::runtime_error(fmt::format("{}: cannot read the file", path.string()));
  return bytes;
}

}  // namespace

std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path, const FileLimit& limit) {
  return ReadLimited<std::vector<uint8_t>>(path, limit);
}

std::string ReadTextFile(const std::filesystem::path& path, const FileLimit& limit) {
  return ReadLimited<std::string>(path, limit);
}

// Replaces an existing file. A failed open is caught by the same check, since writing to a failed
// stream leaves it failed.
void WriteBinaryFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error(fmt::format("{}: cannot write the file", path.string()));
}

}  // namespace tools
