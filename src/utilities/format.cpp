#include <cmath>
#include <cstdio>

#include "utilities/utilities.h"

namespace {

// The result buffers of the two formatters; each call overwrites its own.
struct format_state {
    char val[10];
    char val_all[10];
};
format_state format;

// The widest format whose 7 characters hold `v`. Each bound is the smallest
// value that the band's format would print with 8 characters. Null for a
// negative value, one too large for any band, or NaN.
const char* band_format(double v) {
    struct band {
        double below;
        const char* format;
    };
    static constexpr band bands[] = {{9.999995, "%7.5f"},  {99.99995, "%7.4f"},  {999.9995, "%7.3f"},
                                     {9999.995, "%7.2f"},  {99999.95, "%7.1f"}, {9999999.5, "%7.0f"}};
    if (!(v >= 0)) return nullptr;
    for (const band& b : bands)
        if (v < b.below) return b.format;
    return nullptr;
}

}  // namespace

const char* prn_val(float num) {
    // + 0.0 makes a negative zero plain zero, which prints without a sign
    double v = num + 0.0;
    if (const char* f = band_format(v))
        std::snprintf(format.val, sizeof format.val, f, v);
    else
        std::snprintf(format.val, sizeof format.val, "%7.5f", 0.0);
    return format.val;
}

const char* prn_val_all(float num) {
    char sign = num < 0 ? '-' : ' ';
    // fabs, not a comparison: -0 is not below zero, but has a sign to drop
    double magnitude = std::fabs(static_cast<double>(num));
    const char* f = band_format(magnitude);
    if (!f) magnitude = 0, f = "%7.5f";
    format.val_all[0] = sign;
    std::snprintf(format.val_all + 1, sizeof format.val_all - 1, f, magnitude);
    return format.val_all;
}
