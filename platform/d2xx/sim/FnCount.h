#pragma once

#include <cstddef>

#include "SimBus.h"

namespace d2xx::sim {

// Fn::GetDeviceInfo is the last of the D2XX functions.
constexpr std::size_t kFnCount = static_cast<std::size_t>(Fn::GetDeviceInfo) + 1;

}  // namespace d2xx::sim
