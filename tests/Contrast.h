#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// WCAG 2's relative luminance of an sRGB colour, 0 for black to 1 for white.
inline double relativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// WCAG 2's contrast ratio of two colours, 1 (the same) to 21 (black on white); marks and tints that
// tell a state need 3 at least.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a), second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}
