// firstlight clock wrpll KHZ [--json]: the WRPLL dividers the module
// chooses for a pixel clock, the frequency they give and how far it is off.
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "module/engine/clocks.h"
#include "tools/commands.h"
#include "tools/wrpll_reference.h"

namespace tools {

namespace {

// Turns a pixel clock typed as text into WRPLL dividers and the error they leave. The argument
// stays a string through CLI11, so that PixelClockArgument can hold it to plain digits within the
// search's range and word the refusal itself. RunWrpll then calls the module's search, works the
// frequency back from the dividers and prints both. Bad input and a failed search leave as
// exceptions before anything is printed.
uint32_t PixelClockArgument(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so the end must be checked too:
  // "148500" passes, "148.5" stops at the point, "-1" and " 5" fail at once, and a number too big
  // for 64 bits sets the error.
  if (text.empty() || error != std::errc() || stop != end) {
    throw std::invalid_argument(fmt::format(
        "\"{}\" is not a pixel clock: give a whole number of kHz, {} to {}", text,
        WRPLL_SEARCH_MIN_KHZ, WRPLL_SEARCH_MAX_KHZ));
  }
  if (value < WRPLL_SEARCH_MIN_KHZ || value > WRPLL_SEARCH_MAX_KHZ) {
    throw std::invalid_argument(fmt::format(
        "pixel clock {} kHz: the WRPLL search is defined for {} to {} kHz", value,
        WRPLL_SEARCH_MIN_KHZ, WRPLL_SEARCH_MAX_KHZ));
  }
  // Parsing into 64 bits first means that 4294967297 is refused by the range check instead of
  // wrapping to 1 here.
  return uint32_t(value);
}

int RunWrpll(const std::string& argument, bool json) {
  const uint32_t khz = PixelClockArgument(argument);
  WrpllDividers d{};
  UINT32 evaluations = 0;
  if (ComputeWrpllDividers(khz, &d, &evaluations) != EFI_SUCCESS) {
    throw std::runtime_error(fmt::format("the search found no dividers for {} kHz", khz));
  }
  const double achieved = WrpllPixelClockKhz(d);
  // Signed, positive when the dividers run fast: 100010 kHz for 100000 asked is 10 / 100000 * 1e6,
  // or +100 ppm. The subtraction is done in double, so a slow result does not wrap.
  const double ppm = (achieved - khz) / khz * 1e6;
  if (json) {
    const nlohmann::json j = {{"pixel_clock_khz", khz}, {"p", d.P},
                              {"n2", d.N2},             {"r2", d.R2},
                              {"achieved_khz", achieved}, {"error_ppm", ppm},
                              {"evaluations", evaluations}};
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("WRPLL dividers for %u kHz: P %u, N2 %u, R2 %u\n", khz, d.P, d.N2, d.R2);
    std::printf("  gives %.3f kHz (2700 MHz x N2 / (P x R2) / 5), error %+.3f ppm\n", achieved, ppm);
    std::printf("  candidates evaluated: %u\n", evaluations);
  }
  return 0;
}

}  // namespace

void AddClockCommands(CLI::App& app, Action& action) {
  CLI::App* clock = app.add_subcommand("clock", "what the module programs into a display clock");
  // A bare "clock" is a parse error, so it cannot get through with no action set.
  clock->require_subcommand(1);
  struct Options {
    std::string khz;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* wrpll = clock->add_subcommand(
      "wrpll", "the WRPLL dividers for a pixel clock in kHz (HDMI, DVI, analog on a WRPLL)");
  wrpll->add_option("KHZ", options->khz, "the pixel clock in kHz, 1 to 600000")->required();
  wrpll->add_flag("--json", options->json, "print the result as JSON");
  wrpll->callback([&action, options] {
    action = [options] { return RunWrpll(options->khz, options->json); };
  });
}

}  // namespace tools
