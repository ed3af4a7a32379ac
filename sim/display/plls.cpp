/*
 * Models each PLL as an enable flag plus a time at which its lock is due. Control register writes
 * go through OnWrite, which starts, restarts or cancels a lock; reads go through Locked, which
 * works out the lock bit afresh. Settle, called from the clock callback, from reads and before
 * changes, logs a due lock once. The output frequency comes from the stored register fields, and a
 * PLL whose fields give none does not lock.
 */
#include "sim/display/plls.h"

#include <fmt/format.h>

#include "sim/display/clock_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint64_t kLcpllKhz = 2700000;
constexpr uint64_t kPchReferenceKhz = 135000;
constexpr uint64_t kPlainReferenceKhz = 2700000;
constexpr std::array<uint64_t, 3> kSpllRateKhz = {162000, 270000, 540000};

struct Dividers {
  uint32_t reference, n2, p, r2;
};

Dividers WrpllFields(uint32_t control) {
  return {(control >> clockmap::kWrpllReferenceShift) & 3, (control >> clockmap::kWrpllN2Shift) & 0xFF,
          (control >> clockmap::kWrpllPShift) & 0x3F, control & 0xFF};
}

}  // namespace

const char* PllName(Pll pll) {
  switch (pll) {
    case Pll::Lcpll: return "LCPLL";
    case Pll::Spll: return "SPLL";
    case Pll::Wrpll1: return "WRPLL 1";
    case Pll::Wrpll2: return "WRPLL 2";
  }
  return "?";
}

// The match is exact, including case and the space in "WRPLL 1".
std::optional<Pll> PllByName(std::string_view name) {
  for (Pll pll : kPlls) {
    if (name == PllName(pll)) return pll;
  }
  return std::nullopt;
}

PllModels::PllModels(Machine& machine) : machine_(machine) {
  // The offsets have to be set before StartLock and the hooks, because Settle, Fields and
  // OutputKhz find the register through them.
  Of(Pll::Lcpll).control = clockmap::kLcpllControl;
  Of(Pll::Spll).control = clockmap::kSpllControl;
  Of(Pll::Wrpll1).control = clockmap::kWrpll1Control;
  Of(Pll::Wrpll2).control = clockmap::kWrpll2Control;
  // The LCPLL runs from power-on (its lock is noted at the first access,
  // after the platform's set-up).
  Of(Pll::Lcpll).enabled = true;
  StartLock(Pll::Lcpll, 0);
  RegisterFile& mmio = machine.Gfx().Mmio();
  for (Pll pll : kPlls) {
    mmio.Hook(Of(pll).control,
              RegisterHook{[this, pll](uint32_t, uint32_t stored) {
                             // The stored lock bit is discarded on every read and replaced by the
                             // model's answer, so a stale one cannot show.
                             stored &= ~clockmap::kPllLock;
                             return Locked(pll) ? stored | clockmap::kPllLock : stored;
                           },
                           [this, pll](uint32_t, uint32_t value, uint32_t& stored) {
                             OnWrite(pll, value, stored);
                           }});
  }
}

void PllModels::SetNeverLock(Pll pll, bool never) {
  // Settling first logs a lock that came due under the old setting. Once the flag is set, Locked
  // is false even for a PLL that had already locked.
  Settle(pll);
  Of(pll).neverLock = never;
}

bool PllModels::Enabled(Pll pll) const { return Of(pll).enabled; }

// The bits whose change makes a running PLL relock. OnWrite compares them before and after a
// write.
uint32_t PllModels::Fields(Pll pll) const {
  const uint32_t stored = machine_.Gfx().Mmio().Peek(Of(pll).control);
  switch (pll) {
    case Pll::Lcpll: return 0;
    case Pll::Spll: return stored & clockmap::kSpllFrequencyMask;
    default: return stored & clockmap::kWrpllDividerMask;
  }
}

uint64_t PllModels::OutputKhz(Pll pll) const {
  const State& s = Of(pll);
  if (!s.enabled) return 0;
  const uint32_t stored = machine_.Gfx().Mmio().Peek(s.control);
  switch (pll) {
    case Pll::Lcpll: return kLcpllKhz;
    case Pll::Spll: {
      const uint32_t rate = (stored >> clockmap::kSpllRateShift) & 3;
      return rate < kSpllRateKhz.size() ? 5 * kSpllRateKhz[rate] : 0;
    }
    default: {
      const Dividers d = WrpllFields(stored);
      if (d.p == 0 || d.r2 == 0) return 0;
      const uint64_t reference =
          d.reference == clockmap::kWrpllReferencePch ? kPchReferenceKhz : kPlainReferenceKhz;
      // Multiplying before dividing leaves one rounding, down to whole kHz. With the 2700000 kHz
      // reference, N2 = 44, P = 10 and R2 = 16, the result is 118800000 / 160 = 742500 kHz.
      return reference * d.n2 / (uint64_t(d.p) * d.r2);
    }
  }
}

bool PllModels::Locked(Pll pll) {
  Settle(pll);
  const State& s = Of(pll);
  // The time is compared here instead of relying on lockNoted, so a read at or after the due time
  // sees the lock even if the callback has not run.
  return s.enabled && !s.neverLock && OutputKhz(pll) != 0 &&
         machine_.Clock().Now() >= s.lockAtNs;
}

std::string PllModels::Track(Pll pll) const { return fmt::format("pll/{}", PllName(pll)); }

void PllModels::Settle(Pll pll) {
  State& s = Of(pll);
  if (!s.enabled || s.lockNoted || s.neverLock || OutputKhz(pll) == 0 ||
      machine_.Clock().Now() < s.lockAtNs) {
    return;
  }
  s.lockNoted = true;
  const std::string label = fmt::format("locked, {} kHz", OutputKhz(pll));
  // Stamped with the due time, not the present, so a lock first noticed by a late read still
  // appears where it happened.
  machine_.Log().Level(s.lockAtNs, Track(pll), 2, label);
  // The LCPLL's lock from power-on is the platform's, not an event of the boot.
  if (pll != Pll::Lcpll) machine_.Log().AddEvent(s.lockAtNs, "pll", fmt::format("{} {}", PllName(pll), label));
}

// Here atNs is the absolute time of the lock. The callback carries the epoch of its own start: if
// a PLL enabled at 0 has its dividers changed at 15000 ns, the lock moves to 35000 ns and the
// callback due at 20000 ns finds a newer epoch and does nothing.
void PllModels::StartLock(Pll pll, uint64_t atNs) {
  State& s = Of(pll);
  s.lockAtNs = atNs;
  s.lockNoted = false;
  const uint32_t epoch = ++s.epoch;
  machine_.Clock().At(atNs, [this, pll, epoch](uint64_t) {
    if (Of(pll).epoch == epoch) Settle(pll);
  });
}

void PllModels::Violation(Pll pll, const std::string& what) {
  const std::string text = fmt::format("{}: {}", PllName(pll), what);
  violations_.push_back(text);
  machine_.Log().Instant(machine_.Clock().Now(), Track(pll), what);
  machine_.Log().AddEvent(machine_.Clock().Now(), "pll", "rule violation: " + text);
}

void PllModels::OnWrite(Pll pll, uint32_t value, uint32_t& stored) {
  // A lock already due must be logged with the old dividers' frequency, and the old fields read,
  // before the store below replaces them.
  Settle(pll);
  State& s = Of(pll);
  const uint64_t now = machine_.Clock().Now();
  const uint32_t fieldsBefore = Fields(pll);
  // The lock bit is status; the LCPLL's CD clock selection is strapped.
  uint32_t next = value & ~clockmap::kPllLock;
  if (pll == Pll::Lcpll) {
    // The strap bits keep their stored value whatever is written. The early return means a write
    // cannot turn the LCPLL off or make it relock.
    next = (next & ~clockmap::kLcpllStrapMask) | (stored & clockmap::kLcpllStrapMask);
    stored = next;
    return;
  }
  stored = next;
  const bool enable = (value & clockmap::kPllEnable) != 0;
  if (enable && !s.enabled) {
    // Set before the OutputKhz test below, which gives 0 for any PLL that is off and would report
    // good dividers as a violation.
    s.enabled = true;
    StartLock(pll, now + lockTimeNs_);
    machine_.Log().Level(now, Track(pll), 1, "enabled");
    if (OutputKhz(pll) == 0) Violation(pll, "enabled with dividers that give no frequency");
  } else if (!enable && s.enabled) {
    s.enabled = false;
    // Makes the callback of a lock still pending stale.
    ++s.epoch;
    // Dividers may change freely while the PLL is off or in the write that enables it; only a real
    // change on a running PLL reaches the next branch, and rewriting the same fields does nothing.
    machine_.Log().Level(now, Track(pll), 0, "off");
  } else if (enable && Fields(pll) != fieldsBefore) {
    Violation(pll, fmt::format("dividers written while running ({:#010x} to {:#010x}); it relocks",
                               fieldsBefore, Fields(pll)));
    StartLock(pll, now + lockTimeNs_);
    machine_.Log().Level(now, Track(pll), 1, "relocking");
  }
}

}  // namespace sim
