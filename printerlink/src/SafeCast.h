#pragma once

#include <cmath>
#include <limits>

// Truncates a floating value towards zero into an integer type without undefined behaviour:
// NaN gives 0 and values beyond the type's range give its nearest limit. Printer replies and
// stored blocks are foreign data and may hold any bit pattern.
template <typename Int> Int TruncateTo(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lo)
        return std::numeric_limits<Int>::min();
    if (value >= hi)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}
