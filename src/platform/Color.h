#pragma once

#include <cstdint>

// A colour as red, green and blue bytes; the drawing code turns it into a QColor.
struct TColor {
    std::uint8_t R = 0, G = 0, B = 0;
    friend constexpr bool operator==(const TColor &, const TColor &) = default;
};
