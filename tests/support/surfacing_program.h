// A program as CAM surfacing output looks: rows of short feed lines over a
// gently curved surface, each row joined to the next by a small arc.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>

// `segments` motion lines in all (lines and arcs), each `step` mm long,
// 200 to a row, in millimetres, ending with M30.
inline std::string surfacing_program(int segments, double step) {
    constexpr int per_row = 200;
    std::string text = "G21 G90 G64\nG0 X0 Y0 Z1\nG1 Z0 F20\n";
    char line[96];
    double y = 0;
    for (int n = 0, row = 0; n < segments; ++row) {
        const bool back = row % 2 == 1;
        double x = 0;
        for (int i = 1; i <= per_row && n < segments; ++i, ++n) {
            x = (back ? per_row - i : i) * step;
            const double z = -step * (20 + 15 * std::sin(x / (14 * step)) * std::cos(y / (18 * step)));
            std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z%.4f\n", x, y, z);
            text += line;
        }
        if (n++ >= segments) break;
        y += step;
        std::snprintf(line, sizeof line, "G%d X%.4f Y%.4f I0 J%.4f\n", back ? 2 : 3, x, y, step / 2);
        text += line;
    }
    return text + "G0 Z1\nM30\n";
}
