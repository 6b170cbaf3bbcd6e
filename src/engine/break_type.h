#pragma once

#include <array>
#include <string>

namespace lumivane::engine {

// The kind of a reminder: "sitting", "eye", "stress" or "water".
using BreakType = std::string;

inline const BreakType kBreakSitting = "sitting";
inline const BreakType kBreakEye = "eye";
inline const BreakType kBreakStress = "stress";
inline const BreakType kBreakWater = "water";

inline const std::array<BreakType, 4> kAllBreakTypes = {kBreakSitting, kBreakEye, kBreakStress,
                                                        kBreakWater};

}  // namespace lumivane::engine
