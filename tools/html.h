// Text in HTML and SVG: the five characters that markup gives a meaning
// escaped, so names and labels from blobs and models show as they are.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string HtmlEscape(std::string_view text);

}  // namespace tools
