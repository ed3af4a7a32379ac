// The report page's script and style: tools/report_web/, compiled in, so
// that a page needs nothing from outside its directory.
#include "tools/report_page.h"

#ifndef FIRSTLIGHT_SOURCE_DIR
#error "FIRSTLIGHT_SOURCE_DIR names the source tree"
#endif

// Places the file's bytes between two global labels, so the length is their distance. The zero
// byte comes after the end label and is not counted. Without .previous, whatever the compiler
// emits next would land in .rodata.
#define FIRSTLIGHT_ASSET(symbol, file)                                     \
  __asm__(".section .rodata\n"                                             \
          ".global " #symbol "\n" #symbol ":\n"                            \
          ".incbin \"" FIRSTLIGHT_SOURCE_DIR "/tools/report_web/" file "\"\n" \
          ".global " #symbol "_end\n" #symbol "_end:\n"                    \
          ".byte 0\n"                                                      \
          ".previous\n")

FIRSTLIGHT_ASSET(firstlight_report_js, "report.js");
FIRSTLIGHT_ASSET(firstlight_report_css, "report.css");

// C linkage keeps the names equal to the assembler labels. They are arrays because the label is
// the first byte itself, not a pointer to it.
extern "C" const char firstlight_report_js[];
extern "C" const char firstlight_report_js_end[];
extern "C" const char firstlight_report_css[];
extern "C" const char firstlight_report_css_end[];

namespace tools {

// The view points at static data, so it stays valid throughout the run.
std::string_view ReportScript() {
  return std::string_view(firstlight_report_js, size_t(firstlight_report_js_end - firstlight_report_js));
}

std::string_view ReportStyle() {
  return std::string_view(firstlight_report_css,
                          size_t(firstlight_report_css_end - firstlight_report_css));
}

}  // namespace tools
