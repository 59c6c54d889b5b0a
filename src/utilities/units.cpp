#include "utilities/utilities.h"

namespace {

constexpr double inch_mm = 25.4;
constexpr double rad_deg = 57.29578;

// Converts `value` from unit code `from` to `to` when the pair converts
// (inch and millimetre, radian and degree), else returns it unchanged.
double convert(double value, int from, int to) {
    if (from == 1 && to == 2) return value * inch_mm;
    if (from == 2 && to == 1) return value / inch_mm;
    if (from == 4 && to == 3) return value * rad_deg;
    if (from == 3 && to == 4) return value / rad_deg;
    return value;
}

// X, Y and Z are linear: only inch and millimetre convert.
bool linear(int code) { return code == 1 || code == 2; }

}  // namespace

double change_unit(const soft_setup* software, double dist, int new_units) {
    return linear(software->units) && linear(new_units) ? convert(dist, software->units, new_units) : dist;
}

double change_aux_unit(const soft_setup* software, double dist, int new_a_units) {
    return convert(dist, software->a_units, new_a_units);
}

void change_pt_units(const soft_setup* software, pos* pt, int new_units, int new_a_units) {
    pt->x_pos = change_unit(software, pt->x_pos, new_units);
    pt->y_pos = change_unit(software, pt->y_pos, new_units);
    pt->z_pos = change_unit(software, pt->z_pos, new_units);
    pt->a_pos = change_aux_unit(software, pt->a_pos, new_a_units);
}
