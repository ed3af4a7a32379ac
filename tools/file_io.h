// Whole files in and out, with errors that name the file and the reason.
// Every input file is read against the most its format allows, so that a
// device, a pipe or a huge file given by mistake is refused instead of
// read until memory runs out; a directory is refused by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builders/save_state_layout.h"

namespace tools {

struct FileLimit {
  uint64_t bytes;   // the most the file may hold
  const char* why;  // the reason, for the error message
};

inline constexpr FileLimit kEdidFile{256u * 128u, "an EDID holds at most 256 blocks of 128 bytes"};
inline constexpr FileLimit kVbtFile{64u * 1024u, "a video BIOS table holds at most 64 KiB"};
inline constexpr FileLimit kSaveStateFile{save_state::kWalkReach,
                                          "a save state holds at most the 16 MB a walk reads"};
inline constexpr FileLimit kScenarioFile{64u << 20, "a scenario file is at most 64 MiB of text"};
inline constexpr FileLimit kFfsFile{0xFFFFFFu, "a firmware file's 24-bit size field holds at most 16 MB - 1"};
// The machine loads an image at 0x00400000, below its pool at 0x01000000.
inline constexpr FileLimit kImageFile{0x00C00000u,
                                      "a module image the machine loads holds at most 12 MB (0x00400000 "
                                      "to the pool at 0x01000000)"};

// Throws std::runtime_error "PATH: reason" for a directory, a file that
// cannot be read, or one larger than the limit.
std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path, const FileLimit& limit);
std::string ReadTextFile(const std::filesystem::path& path, const FileLimit& limit);
void WriteBinaryFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace tools
