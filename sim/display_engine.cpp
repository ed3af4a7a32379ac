#include "sim/display_engine.h"

#include "sim/machine.h"

namespace sim {

DisplayEngine::DisplayEngine(Machine& machine)
    : machine_(machine), engineInit_(machine), aux_(machine), gmbus_(machine) {
  (void)machine_;
}

}  // namespace sim
