// `run --screenshot FILE`: what the displays show, as PNG files. The one
// lit display's picture goes to FILE; with several lit, one file each, the
// port appended to FILE's name before its extension ("shot.png":
// "shot-port-A.png", "shot-port-E.png"; port E is the analog monitor);
// with none lit, the first display's picture (black at its native size)
// goes to FILE.
#pragma once

#include <string>
#include <vector>

#include "sim/output/output_picture.h"

namespace tools {

// The files written, in the order of the pictures. std::runtime_error for
// no picture at all, or a file that cannot be written.
std::vector<std::string> WriteScreenshots(const std::vector<sim::OutputPicture>& pictures, const std::string& path);

}  // namespace tools
