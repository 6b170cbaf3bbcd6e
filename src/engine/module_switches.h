#pragma once

// The user's switches for the engine's modules. A plain value.

namespace lumivane::engine {

struct ModuleSwitches {
  bool Sitting = true, Eye = true, Stress = true, Water = true, Morning = true;
  // Whether the break policies may depart from their defaults.
  bool Learning = false;
};

}  // namespace lumivane::engine
