/*
 * Models the DDI port registers as hooks on the graphics MMIO file and works out from them what a
 * port transmits. A write to a port's registers is stored by its hook, logged if the enable or the
 * pattern changed, and passed to Notify, which calls the port's listener and then the training of
 * a sink on its AUX channel. These can pull the port's state back through Signal and the other
 * queries. Strap and hot-plug state comes from the platform side and is merged into what register
 * reads return. The hooks capture this, so the object must outlive the use of the registers.
 */
#include "sim/display/ddi_ports.h"

#include <fmt/format.h>

#include "sim/display/aux_controllers.h"
#include "sim/display/ddi_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {
// "transport/port X" levels: 0 off, then the patterns.
int PatternLevel(LinkPattern p) {
  switch (p) {
    case LinkPattern::None: return 0;
    case LinkPattern::Tps1: return 1;
    case LinkPattern::Tps2: return 2;
    case LinkPattern::Tps3: return 3;
    case LinkPattern::Idle: return 4;
    case LinkPattern::Normal: return 5;
  }
  // Reached only by a value that matches none of the cases, which then counts as off.
  return 0;
}
}  // namespace

DdiPorts::DdiPorts(Machine& machine, AuxControllers& aux) : machine_(machine), aux_(aux) {
  using namespace ddi_reg;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  for (uint32_t p = 0; p < kPorts; ++p) {
    mmio.Hook(BufferControl(p),
              RegisterHook{[this, p](uint32_t, uint32_t stored) {
                             // The idle bit is worked out from the clock at each read, so it can
                             // change with no further write.
                             return BufferIdle(p) ? stored | kBufferIdle : stored;
                           },
                           [this, p](uint32_t, uint32_t value, uint32_t& stored) {
                             const uint32_t old = stored;
                             uint32_t v = value & ~kBufferIdle;
                             // Port A's presence bit keeps its old value whatever is written: with
                             // the strap set, a write of 0x80000002 is stored as 0x80000003.
                             if (p == 0) v = (v & ~kBufferPortAPresent) | (old & kBufferPortAPresent);
                             stored = v;
                             // The value must be stored before this call, because Signal and
                             // Pattern read the register back with Peek.
                             BufferWritten(p, old, v);
                           }});
    mmio.Hook(TransportControl(p),
              RegisterHook{nullptr, [this, p](uint32_t, uint32_t value, uint32_t& stored) {
                             const uint32_t old = stored;
                             stored = value;
                             TransportWritten(p, old, value);
                           }});
    for (uint32_t e = 0; e < kTranslationEntries; ++e) {
      for (uint32_t word = 0; word < 2; ++word) {
        // The namespace is spelled out because inside the class the plain name finds the nested
        // struct, not the address function. Port 1, entry 2, word 1 gives 0x64E74.
        mmio.Hook(ddi_reg::TranslationEntry(p, e) + 4 * word,
                  RegisterHook{nullptr, [this, p, e, word](uint32_t, uint32_t value, uint32_t& stored) {
                                 stored = value;
                                 // The flags record that a word was written, whatever its value,
                                 // so an entry loaded with zeros counts as loaded.
                                 DdiPorts::TranslationEntry& entry = translation_[p][e];
                                 (word == 0 ? entry.first : entry.second) = value;
                                 (word == 0 ? entry.firstLoaded : entry.secondLoaded) = true;
                                 // Runs after each word, so on a first load the listener is called
                                 // once while the entry is still half loaded.
                                 Notify(p);
                               }});
      }
    }
  }
  for (uint32_t i = 0; i < kPchDpBlockCount; ++i) {
    mmio.Hook(kPchDpBlock + 4 * i, RegisterHook{nullptr, [this, i](uint32_t, uint32_t value,
                                                                   uint32_t& stored) {
                                       stored = value;
                                       pchDpLoaded_[i] = true;
                                     }});
  }
  // The strap is the platform's: writes do not stick.
  mmio.Hook(kSouthFuseStrap, RegisterHook{nullptr, [](uint32_t, uint32_t, uint32_t&) {}});
  // The live bits of ports B to D, 0xE00000 together. Writes cannot set them and reads rebuild
  // them, so the stored value holds none of them.
  uint32_t southLive = 0;
  for (uint32_t p = 1; p < 4; ++p) southLive |= kSouthHotPlugBit[p];
  mmio.Hook(kSouthInterruptStatus,
            RegisterHook{[this, southLive](uint32_t, uint32_t stored) {
                           uint32_t v = stored & ~southLive;
                           for (uint32_t p = 1; p < 4; ++p) {
                             if (HotPlugLive(p)) v |= kSouthHotPlugBit[p];
                           }
                           return v;
                         },
                         [southLive](uint32_t, uint32_t value, uint32_t& stored) {
                           stored = value & ~southLive;
                         }});
  // The port A bit sits at a different place in the two registers, so each hook captures its own
  // mask by value.
  for (uint32_t reg : {kInterruptStatus, kPortInterruptStatus}) {
    const uint32_t bit = reg == kInterruptStatus ? kInterruptStatusPortA : kPortInterruptStatusPortA;
    mmio.Hook(reg, RegisterHook{[this, bit](uint32_t, uint32_t stored) {
                                  return HotPlugLive(0) ? stored | bit : stored & ~bit;
                                },
                                [bit](uint32_t, uint32_t value, uint32_t& stored) {
                                  stored = value & ~bit;
                                }});
  }
  for (uint32_t reg : {kSouthInterruptMask, kSouthInterruptEnable, kSouthHotPlugControl,
                       kHotPlugControl}) {
    // No callbacks are needed here: HotPlugLive looks up the enable bits in the two control
    // registers itself.
    mmio.Hook(reg, RegisterHook{});
  }
}

// Pokes the stored value directly, since the write hooks keep these bits from changing. Ports from
// 4 up are ignored.
void DdiPorts::SetStrapPresent(uint32_t port, bool present) {
  using namespace ddi_reg;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  if (port == 0) {
    const uint32_t v = mmio.Peek(BufferControl(0));
    mmio.Poke(BufferControl(0), present ? v | kBufferPortAPresent : v & ~kBufferPortAPresent);
  } else if (port < 4) {
    const uint32_t v = mmio.Peek(kSouthFuseStrap);
    mmio.Poke(kSouthFuseStrap, present ? v | kStrapBit[port] : v & ~kStrapBit[port]);
  }
}

void DdiPorts::SetHotPlug(uint32_t port, bool high, std::optional<uint64_t> atNs) {
  // A repeated level leaves no trace in the log. The at() also rejects a port above 3 by throwing,
  // which makes the plain index below valid.
  if (hotPlug_.at(port) == high) return;
  hotPlug_[port] = high;
  // The given time only dates the log entries; the line itself has already changed for reads made
  // from now on.
  const uint64_t now = atNs.value_or(machine_.Clock().Now());
  machine_.Log().Level(now, fmt::format("hotplug/port {}", ddi_reg::kPortName[port]), high ? 1 : 0,
                       high ? "high" : "low");
  machine_.Log().AddEvent(now, "hotplug",
                          fmt::format("port {} hot-plug {}", ddi_reg::kPortName[port],
                                      high ? "high" : "low"));
}

bool DdiPorts::HotPlugLive(uint32_t port) const {
  using namespace ddi_reg;
  // The range test must come first, as hotPlug_ has four elements.
  if (port >= 4 || !hotPlug_[port]) return false;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  if (port == 0) return (mmio.Peek(kHotPlugControl) & kHotPlugEnablePortA) != 0;
  return (mmio.Peek(kSouthHotPlugControl) & kSouthHotPlugEnable[port]) != 0;
}

std::optional<DriveLevel> DdiPorts::EntryLevel(uint32_t entry) {
  static constexpr DriveLevel kLevels[9] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0},
                                            {1, 1}, {1, 2}, {2, 0}, {2, 1}};
  // Entry 9 exists in the registers but has no level here, so callers must handle an empty result
  // for a loaded entry.
  if (entry >= 9) return std::nullopt;
  return kLevels[entry];
}

bool DdiPorts::BufferEnabled(uint32_t port) const {
  return (machine_.Gfx().Mmio().Peek(ddi_reg::BufferControl(port)) & ddi_reg::kBufferEnable) != 0;
}

bool DdiPorts::BufferIdle(uint32_t port) const {
  // The buffer leaves and enters idle a short time after its enable changes.
  const bool settled = machine_.Clock().Now() >= bufferChangedAt_.at(port) + kIdleChangeNs;
  // Enabled at 100000 ns, the buffer reads idle until 116000 ns; disabled at 200000 ns, it reads
  // busy until 216000 ns. The test for 0 covers a buffer that was never switched, which would
  // otherwise read busy during the first 16000 ns.
  return BufferEnabled(port) ? !settled : settled || bufferChangedAt_[port] == 0;
}

// A pattern field of 5 to 7 gives None, the same as a transport that is off.
LinkPattern DdiPorts::Pattern(uint32_t port) const {
  using namespace ddi_reg;
  const uint32_t t = machine_.Gfx().Mmio().Peek(TransportControl(port));
  if ((t & kTransportEnable) == 0) return LinkPattern::None;
  switch ((t >> kTransportPatternShift) & 7) {
    case kPatternTps1: return LinkPattern::Tps1;
    case kPatternTps2: return LinkPattern::Tps2;
    case kPatternIdle: return LinkPattern::Idle;
    case kPatternNormal: return LinkPattern::Normal;
    case kPatternTps3: return LinkPattern::Tps3;
    default: return LinkPattern::None;
  }
}

bool DdiPorts::PchDpBlockLoaded() const {
  // One unwritten word is enough to fail; the values written do not matter.
  for (bool loaded : pchDpLoaded_) {
    if (!loaded) return false;
  }
  return true;
}

// Builds the signal from the registers at the time of the call. A buffer value of 0x85000006 gives
// 4 lanes and entry 5, which is swing 1 with pre-emphasis 1.
SourceSignal DdiPorts::Signal(uint32_t port) const {
  using namespace ddi_reg;
  SourceSignal s;
  if (!BufferEnabled(port)) return s;
  s.pattern = Pattern(port);
  if (s.pattern == LinkPattern::None) return s;
  const uint32_t b = machine_.Gfx().Mmio().Peek(BufferControl(port));
  s.lanes = ((b >> kBufferPortWidthShift) & 7) + 1;
  s.entry = (b >> kBufferTranslationShift) & 0xF;
  // The field is 4 bits wide, so the range test guards the index against 10 to 15. Those values
  // fall through to the next test, as does a loaded entry 9, and level is set only when neither
  // problem applies.
  if (s.entry < kTranslationEntries && !translation_[port][s.entry].Loaded()) {
    s.problem = fmt::format("translation entry {} not loaded", s.entry);
  } else if (!EntryLevel(s.entry)) {
    s.problem = fmt::format("translation entry {} has no DP drive level", s.entry);
  } else {
    s.level = EntryLevel(s.entry);
  }
  return s;
}

void DdiPorts::ConnectSink(uint32_t port, DpSink& sink) {
  // The sink is given a function instead of a snapshot, so a call to it sees the registers as they
  // are then.
  sink.Training().Connect(DpLinkTraining::Connection{
      std::string(1, ddi_reg::kPortName.at(port)), [this, port] { return Signal(port); },
      &machine_.Log(), &machine_.Clock()});
}

// The listener runs before the sink's training. Port E stops after its listener, as its index is
// beyond the ports looked up for a sink.
void DdiPorts::Notify(uint32_t port) {
  if (listeners_[port]) listeners_[port]();
  if (port >= 4) return;
  if (DpSink* sink = aux_.Sink(port)) sink->Training().SourceChanged();
}

void DdiPorts::BufferWritten(uint32_t port, uint32_t old, uint32_t value) {
  const uint64_t now = machine_.Clock().Now();
  // Only a flip of the enable bit restarts the idle time and is logged. Other changes, such as the
  // width or the entry, still reach Notify.
  if (((old ^ value) & ddi_reg::kBufferEnable) != 0) {
    bufferChangedAt_[port] = now;
    machine_.Log().AddEvent(
        now, "ddi",
        (value & ddi_reg::kBufferEnable) != 0
            ? fmt::format("port {} buffer enabled, {} lanes, translation entry {}",
                          ddi_reg::kPortName[port], ((value >> 1) & 7) + 1, (value >> 24) & 0xF)
            : fmt::format("port {} buffer disabled", ddi_reg::kPortName[port]));
  }
  Notify(port);
}

void DdiPorts::TransportWritten(uint32_t port, uint32_t, uint32_t) {
  // The parameters are unused: the pattern is read back from the register, which the hook has
  // already updated.
  const LinkPattern pattern = Pattern(port);
  const int level = PatternLevel(pattern);
  // Logs a level only when the shown pattern changes, so rewriting the same pattern adds nothing
  // to the track but still notifies.
  if (level != shownPattern_[port]) {
    shownPattern_[port] = level;
    machine_.Log().Level(machine_.Clock().Now(),
                         fmt::format("transport/port {}", ddi_reg::kPortName[port]), level,
                         pattern == LinkPattern::None ? "off" : LinkPatternName(pattern));
  }
  Notify(port);
}

}  // namespace sim
