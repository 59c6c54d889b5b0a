/*
 * Rescales the G-code record's lengths and auxiliary-axis values from the units `software` holds
 * to new ones. unit_factor supplies each factor, and a zero factor leaves that group unchanged.
 */
#include <initializer_list>

#include "operator/operator.h"
#include "setup/setup.h"

namespace {

void scale(float* values, int count, float factor) {
    for (int i = 0; i < count; ++i) values[i] *= factor;
}

}  // namespace

void change_gcode_units(const soft_setup* software, gcode_setup* gcode, int units, int a_units) {
    // lengths are linear: only inch and millimetre apply to them
    if (float f = unit_factor(software->units, units); f != 0 && units <= 2) {
        for (float* systems : {gcode->x_coord, gcode->y_coord, gcode->z_coord, gcode->rp}) scale(systems, 7, f);
        // tnum_max is held to 0..99 and tool 0 is included; tnum_max 5 scales entries 0 to 5.
        int tools = gcode->tnum_max < 0 ? 0 : (gcode->tnum_max > 99 ? 99 : gcode->tnum_max);
        scale(gcode->tool_len, tools + 1, f);
        scale(gcode->tool_dia, tools + 1, f);
        for (float* v : {&gcode->tool_ch_x, &gcode->tool_ch_y, &gcode->tool_ch_z}) *v *= f;
    }
    if (float f = unit_factor(software->a_units, a_units); f != 0) {
        scale(gcode->a_coord, 7, f);
        scale(gcode->a_rp, 7, f);
        gcode->tool_ch_a *= f;
    }
}
