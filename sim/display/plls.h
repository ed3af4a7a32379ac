// The display PLLs: the LCPLL, which runs from power-on, the SPLL and the
// two WRPLLs. An enable makes a PLL's lock bit (bit 30 of its control
// register) come true a lock time later on the virtual clock; a PLL told
// never to lock stays unlocked. Dividers or reference changed while a PLL
// runs are a rule violation: the model logs it and the PLL relocks. The
// model computes each PLL's output from its fields:
//  - LCPLL: 2700000 kHz, from which the port clock selects take the
//    540000, 270000 and 162000 kHz link clocks;
//  - SPLL: five times its rate (162000, 270000, 540000 kHz);
//  - WRPLL: reference x N2 / (P x R2), the reference being 135000 kHz for
//    the PCH reference (select 01) and 2700000 kHz for the other two
//    selects.
// A port clocked by the SPLL or a WRPLL runs at a fifth of its output.
// Tracks "pll/LCPLL", "pll/SPLL", "pll/WRPLL 1", "pll/WRPLL 2": level 0
// off, 1 enabled and locking, 2 locked; an instant for each violation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Machine;

enum class Pll : uint8_t { Lcpll, Spll, Wrpll1, Wrpll2 };
inline constexpr std::array<Pll, 4> kPlls = {Pll::Lcpll, Pll::Spll, Pll::Wrpll1, Pll::Wrpll2};

// "LCPLL", "SPLL", "WRPLL 1", "WRPLL 2"
const char* PllName(Pll pll);
std::optional<Pll> PllByName(std::string_view name);

class PllModels {
 public:
  static constexpr uint64_t kDefaultLockTimeNs = 20000;  // 20 us

  explicit PllModels(Machine& machine);

  void SetLockTimeNs(uint64_t ns) { lockTimeNs_ = ns; }
  uint64_t LockTimeNs() const { return lockTimeNs_; }
  // A PLL that never locks, whatever is written to it.
  void SetNeverLock(Pll pll, bool never);

  bool Enabled(Pll pll) const;
  // The lock bit as a read sees it now.
  bool Locked(Pll pll);
  // Output in kHz by the fields written; 0 when off or when the fields
  // give no frequency (a zero divider, an SPLL rate of 3).
  uint64_t OutputKhz(Pll pll) const;
  // The violations logged so far, in words.
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  struct State {
    uint32_t control = 0;    // register offset
    bool enabled = false;
    bool neverLock = false;
    uint64_t lockAtNs = 0;
    bool lockNoted = false;  // the lock has been signalled
    uint32_t epoch = 0;      // counts the (re)locks started, so a stale call does nothing
  };

  State& Of(Pll pll) { return plls_[static_cast<size_t>(pll)]; }
  const State& Of(Pll pll) const { return plls_[static_cast<size_t>(pll)]; }
  uint32_t Fields(Pll pll) const;
  void OnWrite(Pll pll, uint32_t value, uint32_t& stored);
  void Settle(Pll pll);
  // Starts a lock that completes a lock time from now.
  void StartLock(Pll pll, uint64_t atNs);
  void Violation(Pll pll, const std::string& what);
  std::string Track(Pll pll) const;

  Machine& machine_;
  uint64_t lockTimeNs_ = kDefaultLockTimeNs;
  std::array<State, 4> plls_;
  std::vector<std::string> violations_;
};

}  // namespace sim
