// The DDI ports A to E as the link sees them: buffer control (enable,
// translation select, port width, the idle status, port A's presence
// strap), DP transport control (enable and link pattern), the buffer
// translation entries as they were loaded, each entry mapped to the drive
// level it stands for, and the PCH DP register block. Also the port strap
// of ports B to D and the hot-plug lines of ports A to D with their live
// state in the interrupt status registers (live only while the port's
// detection is enabled). A DP sink plugged into a port's AUX channel is
// connected here to what the port transmits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/devices/dp_link_training.h"

namespace sim {

class AuxControllers;
class DpSink;
class Machine;

class DdiPorts {
 public:
  DdiPorts(Machine& machine, AuxControllers& aux);
  DdiPorts(const DdiPorts&) = delete;
  DdiPorts& operator=(const DdiPorts&) = delete;

  // Platform facts: the strap of ports B to D (port A: the buffer
  // control's presence bit), and the hot-plug line of ports A to D.
  void SetStrapPresent(uint32_t port, bool present);
  // atNs: when it changed (a model's wake), now when not given.
  void SetHotPlug(uint32_t port, bool high, std::optional<uint64_t> atNs = std::nullopt);
  bool HotPlug(uint32_t port) const { return hotPlug_.at(port); }
  bool HotPlugLive(uint32_t port) const;

  void ConnectSink(uint32_t port, DpSink& sink);
  // Called after every write of a port's buffer, transport or translation
  // registers (port E's listener is the FDI link).
  void OnChange(uint32_t port, std::function<void()> listener) {
    listeners_.at(port) = std::move(listener);
  }
  SourceSignal Signal(uint32_t port) const;

  // The drive level a translation entry stands for, as the drive-level map
  // of the DP and eDP tables assigns them: entries 0 to 3 swing 0 with
  // pre-emphasis 0 to 3, 4 to 6 swing 1 with 0 to 2, 7 swing 2 with 0, and
  // 8 (which the map never selects) swing 2 with 1. None for entry 9 up.
  static std::optional<DriveLevel> EntryLevel(uint32_t entry);

  struct TranslationEntry {
    uint32_t first = 0;
    uint32_t second = 0;
    bool firstLoaded = false;
    bool secondLoaded = false;
    bool Loaded() const { return firstLoaded && secondLoaded; }
  };
  const TranslationEntry& Translation(uint32_t port, uint32_t entry) const {
    return translation_.at(port).at(entry);
  }
  bool BufferEnabled(uint32_t port) const;
  bool BufferIdle(uint32_t port) const;
  LinkPattern Pattern(uint32_t port) const;  // None while the transport is off
  bool PchDpBlockLoaded() const;

  // Time the buffer takes to leave or enter its idle state.
  static constexpr uint64_t kIdleChangeNs = 16000;

 private:
  void BufferWritten(uint32_t port, uint32_t old, uint32_t value);
  void TransportWritten(uint32_t port, uint32_t old, uint32_t value);
  void Notify(uint32_t port);

  Machine& machine_;
  AuxControllers& aux_;
  std::array<std::array<TranslationEntry, 10>, 5> translation_{};
  std::array<bool, 4> hotPlug_{};
  std::array<uint64_t, 5> bufferChangedAt_{};
  std::array<int, 5> shownPattern_{};  // last "transport/port X" level, 0 off
  std::array<bool, 10> pchDpLoaded_{};
  std::array<std::function<void()>, 5> listeners_{};
};

}  // namespace sim
