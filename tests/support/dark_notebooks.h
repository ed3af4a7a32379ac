// The ways the notebook example fails to light its panel, as scenario edits
// (for EditedNotebook), with the words the machine names each dark panel
// in and what the module's display-lit flag says.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct DarkNotebook {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
  const char* reason;   // the first unmet condition
  const char* cause;    // what the machine saw before ("" none)
  bool displayLitFlag;  // what the module reports
};

inline std::vector<DarkNotebook> DarkNotebooks() {
  return {
      {"dead power well", {{"# power_well_dead = false", "power_well_dead = true"}},
       "display power well requested but not powered", "", false},
      // With down-spread the panel takes WRPLL 1, which never locks.
      {"PLL that never locks",
       {{"# clock_spread = false", "clock_spread = true"},
        {"# [pll]\n# lock_time_us = 20\n# never_lock = []", "[pll]\nnever_lock = [\"WRPLL 1\"]"}},
       "WRPLL 1 not locked", "", true},
      {"sink that never trains", {{"# fail = \"none\"", "fail = \"clock_recovery\""}}, "panel supply off",
       "the last link training failed: link not trained at 162000 kHz, lane 0 clock recovery failed", true},
      {"unresponsive panel",
       {{"# [[edp_panel.fault]]\n# kind = \"defer\"", "[[edp_panel.fault]]\nkind = \"no_reply\"\ncount = 0"}},
       "panel supply forced on, but the sequencer has not powered the panel on",
       "the panel answered none of the 90 AUX requests sent to it", true},
  };
}

}  // namespace testing_support
