#pragma once
// The FT232H's top rate in synchronous 245 FIFO mode, the yardstick of the end-to-end figures and
// the pace of the paced ones.

namespace bench {

constexpr double kChipRate = 40e6;  // bytes per second

}  // namespace bench
