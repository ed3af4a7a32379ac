/*
 * Ties the panel's sink to the panel supply: a change switches AUX answering at once, while
 * hot-plug rises only after a delay. The constructor subscribes before a port is known, so
 * SupplyChanged() ignores changes until Plug() has run, and Plug() replays a supply that is
 * already on.
 */
#include "sim/devices/edp_panel.h"

#include <fmt/format.h>

#include <stdexcept>

#include "sim/display/aux_controllers.h"
#include "sim/display/ddi_ports.h"
#include "sim/display/panel_power_sequencer.h"
#include "sim/machine.h"

namespace sim {

EdpPanel::EdpPanel(Machine& machine, PanelPowerSequencer& sequencer, DdiPorts& ports,
                   AuxControllers& aux)
    : machine_(machine), sequencer_(sequencer), ports_(ports), aux_(aux) {
  // The callback captures `this`, so the panel must stay alive while the sequencer can call it.
  sequencer_.OnSupplyChange([this](bool on, uint64_t at) { SupplyChanged(on, at); });
}

DpSink& EdpPanel::Plug(uint32_t port) {
  if (port != 0 && port != 3) throw std::invalid_argument("an eDP panel sits on port A or D");
  port_ = port;
  plugged_ = true;
  DpSink& sink = aux_.Plug(port);
  // eDP, 2.7 Gbps, two lanes with enhanced framing, 0.5 % down-spread.
  sink.SetDpcd(0x000, {0x12, 0x0A, 0x82, 0x01});
  sink.SetResponsive(sequencer_.SupplyOn());
  if (sequencer_.SupplyOn()) SupplyChanged(true, machine_.Clock().Now());
  return sink;
}

void EdpPanel::SupplyChanged(bool on, uint64_t at) {
  if (!plugged_) return;
  if (DpSink* sink = aux_.Sink(port_)) sink->SetResponsive(on);
  // Drops a rise still pending. Supply on at 0 and off at 30 ms must not raise the line at 80 ms.
  if (hotPlugWake_ != 0) {
    machine_.Clock().Cancel(hotPlugWake_);
    hotPlugWake_ = 0;
  }
  if (!on) {
    ports_.SetHotPlug(port_, false, at);
    return;
  }
  hotPlugWake_ = machine_.Clock().At(at + hotPlugDelayNs_, [this](uint64_t t) {
    // The event has fired, so its handle is cleared and not cancelled later.
    hotPlugWake_ = 0;
    ports_.SetHotPlug(port_, true, t);
  });
}

}  // namespace sim
