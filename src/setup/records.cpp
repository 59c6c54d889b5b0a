/*
 * Sets up factory hardware and software records, converts their stored values between unit codes,
 * and keeps speeds inside the limits set by step size, tick time and acceleration. define_data
 * resets both records before filling them, and derives the start/stop speeds from the acceleration
 * and step size it has just set. change_units gets a factor from unit_factor and multiplies every
 * unit-bearing field of the linear axes or of the auxiliary axis by it. apply_speed_limits cuts
 * the maximum velocities first, recomputes the start/stop speeds, then cuts the homing and jog
 * speeds against those fresh values.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "setup/setup.h"

namespace {

constexpr float inch_mm = 25.4f;
constexpr float rad_deg = 57.29578f;

// Copies at most size - 1 characters and always terminates, so a longer word is cut to fit; size
// must be at least 1.
void copy_word(char* field, size_t size, const char* word) {
    std::strncpy(field, word, size - 1);
    field[size - 1] = '\0';
}

// Each listed field is a length or a length per time, so one factor converts them all; the time
// setting is untouched.
void scale_linear(hard_setup* h, soft_setup* s, float f) {
    for (float* v : {&h->x_per_step, &h->y_per_step, &h->z_per_step, &h->accel_x, &h->accel_y, &h->accel_z,
                     &h->vel_x, &h->vel_y, &h->vel_z, &h->h_spd_x, &h->h_spd_y, &h->h_spd_z, &h->back_x,
                     &h->back_y, &h->back_z, &h->debo_x, &h->debo_y, &h->debo_z, &h->len_x, &h->len_y,
                     &h->len_z, &h->min_vel_x, &h->min_vel_y, &h->min_vel_z, &s->speed_inc, &s->fjog_x,
                     &s->fjog_y, &s->fjog_z, &s->sjog_x, &s->sjog_y, &s->sjog_z})
        *v *= f;
}

void scale_aux(hard_setup* h, soft_setup* s, float f) {
    for (float* v : {&h->a_per_step, &h->accel_a, &h->vel_a, &h->h_spd_a, &h->back_a, &h->debo_a, &h->len_a,
                     &h->min_vel_a, &s->a_speed_inc, &s->fjog_a, &s->sjog_a})
        *v *= f;
}

}  // namespace

// The factor that turns a value in unit `from` into unit `to`: inch to millimetre gives 25.4, so 2
// inches become 50.8. Any other pair, including the same unit twice or linear to angular, gives 0,
// which callers treat as no conversion.
float unit_factor(int from, int to) {
    if (from == 1 && to == 2) return inch_mm;
    if (from == 2 && to == 1) return 1 / inch_mm;
    if (from == 4 && to == 3) return rad_deg;
    if (from == 3 && to == 4) return 1 / rad_deg;
    return 0;
}

// Both records are value-initialised first, so every field not set below is zero.
void define_data(hard_setup* h, soft_setup* s) {
    *h = hard_setup{};
    *s = soft_setup{};
    // Step masks 1 to 8 and direction masks 16 to 128 use each bit of the data register once; the
    // limit, stop and IO masks are likewise distinct within their registers.
    h->x_sbit = 1, h->y_sbit = 2, h->z_sbit = 4, h->a_sbit = 8;
    h->x_dbit = 16, h->y_dbit = 32, h->z_dbit = 64, h->a_dbit = 128;
    h->x_lbit = 8, h->y_lbit = 16, h->z_lbit = 32, h->a_lbit = 64;
    h->e_bit = 128;
    h->io1_bit = 1, h->io2_bit = 2, h->io3_bit = 4, h->io4_bit = 8;
    h->port = 888;
    h->act_step = 1;
    h->step_pulse = factory_step_pulse;
    h->x_ltrip = h->y_ltrip = h->z_ltrip = h->a_ltrip = 1;
    h->e_trip = 1;
    h->io1_on = h->io2_on = h->io3_on = h->io4_on = 1;
    h->x_pdir = h->y_pdir = h->z_pdir = h->a_pdir = 1;
    h->accel_x = h->accel_y = h->accel_z = h->accel_a = 100;
    h->vel_x = 3, h->vel_y = 3, h->vel_z = 1, h->vel_a = 3;
    h->h_spd_x = 1, h->h_spd_y = 1, h->h_spd_z = 0.5f, h->h_spd_a = 1;
    h->x_per_step = 0.01f, h->y_per_step = 0.01f, h->z_per_step = 0.006f, h->a_per_step = 0.01f;
    h->debo_x = h->debo_y = h->debo_z = h->debo_a = 0.02f;
    h->len_x = 96, h->len_y = 48, h->len_z = 4.5f, h->len_a = 0;
    // Derived only after accel and per_step are set: accel 100 and per_step 0.01 give sqrt(1) = 1
    // unit/s.
    h->min_vel_x = start_stop_speed(h->accel_x, h->x_per_step);
    h->min_vel_y = start_stop_speed(h->accel_y, h->y_per_step);
    h->min_vel_z = start_stop_speed(h->accel_z, h->z_per_step);
    h->min_vel_a = start_stop_speed(h->accel_a, h->a_per_step);

    s->display_x = s->display_y = s->display_z = 1;
    s->display_s = 1;
    s->display_fr = 1;
    s->x_xpos = 29, s->x_ypos = 7;
    s->y_xpos = 29, s->y_ypos = 9;
    s->z_xpos = 29, s->z_ypos = 11;
    s->a_xpos = 29, s->a_ypos = 13;
    s->s_xpos = 31, s->s_ypos = 17;
    s->as_xpos = 31, s->as_ypos = 18;
    s->fr_xpos = 31, s->fr_ypos = 16;
    s->keyboard = 1;
    s->time = s->a_time = 1;
    s->x_label = 'X', s->y_label = 'Y', s->z_label = 'Z', s->a_label = 'W';
    s->units = s->a_units = 1;
    copy_word(s->io1_label, sizeof s->io1_label, "IO1");
    copy_word(s->io2_label, sizeof s->io2_label, "IO2");
    copy_word(s->io3_label, sizeof s->io3_label, "IO3");
    copy_word(s->io4_label, sizeof s->io4_label, "IO4");
    s->speed_inc = s->a_speed_inc = 0.1f;
    // Jog speeds start at the maximum and start/stop speeds, so the defaults already pass the jog
    // cuts of apply_speed_limits.
    s->fjog_x = h->vel_x, s->fjog_y = h->vel_y, s->fjog_z = h->vel_z, s->fjog_a = h->vel_a;
    s->sjog_x = h->min_vel_x, s->sjog_y = h->min_vel_y, s->sjog_z = h->min_vel_z, s->sjog_a = h->min_vel_a;
    s->home_x = s->home_y = s->home_z = s->home_a = -1;
    s->dt = 0.0001f;
    // No factory password here: it is shipped in DEFAULTS.DEF. Until a file
    // gives one the setup menu stays locked.
    copy_word(s->password, sizeof s->password, locked_password);
    copy_word(s->file, sizeof s->file, "<DEFAULT>");
}

// Each axis group is scaled and its unit code changed only when its test passes; otherwise its
// values and code stay as they were. With units 4 stored and 3 asked, the factor is nonzero but 3
// > 2, so X, Y and Z stay unchanged.
void change_units(hard_setup* h, soft_setup* s, int units, int a_units) {
    // X, Y and Z are linear: only inch and millimetre apply to them
    if (float f = unit_factor(s->units, units); f != 0 && units <= 2) {
        scale_linear(h, s, f);
        s->units = units;
    }
    // The auxiliary axis takes either pair: a_units 4 to 3 multiplies its fields by rad_deg.
    if (float f = unit_factor(s->a_units, a_units); f != 0) {
        scale_aux(h, s, f);
        s->a_units = a_units;
    }
}

namespace {

// One step per tick at most: the step generator makes one whole pulse per
// tick. In double, so that a huge step size cannot make the limit infinite;
// the float below the quotient when it rounds up, so that a tick's travel
// at the limit never passes a step.
void cut_to_tick(float* vel, float per_step, float dt) {
    // For per_step 0.01 and dt 0.0001 the limit is 100 unit/s, so a velocity of 3 is left alone.
    const double top = static_cast<double>(per_step) / dt;
    // The negated test also returns for a NaN velocity, since any comparison with NaN is false.
    if (!(static_cast<double>(*vel) > top)) return;
    *vel = static_cast<float>(top);
    // If the float cast rounded above the double limit, one step toward zero puts it back below.
    if (static_cast<double>(*vel) > top) *vel = std::nextafter(*vel, 0.0f);
}

void cut_to(float* speed, float limit) {
    // Only lowers: a speed at or under the limit is kept.
    if (*speed > limit) *speed = limit;
}

}  // namespace

// dt 0.0001 gives 50.
float longest_step_pulse(float dt) { return dt * 0.5e6f; }

std::uint32_t pulse_rate_limit(float step_pulse, std::uint32_t freq) {
    // A zero, negative or NaN pulse length leaves the rate at `freq`.
    if (!(step_pulse > 0)) return freq;
    const double highest = std::floor(0.5e6 / step_pulse);
    // For step_pulse 10 the ceiling is 50000, so a freq of 40000 is kept and one of 60000 becomes
    // 50000.
    return highest < freq ? static_cast<std::uint32_t>(highest) : freq;
}

// accel 100 and per_step 0.006 give sqrt(0.6), about 0.775; a negative product gives NaN.
float start_stop_speed(float accel, float per_step) {
    // the product of two floats fits a double, and its root a float again
    return static_cast<float>(std::sqrt(static_cast<double>(accel) * per_step));
}

void apply_speed_limits(hard_setup* h, soft_setup* s) {
    cut_to_tick(&h->vel_x, h->x_per_step, s->dt);
    cut_to_tick(&h->vel_y, h->y_per_step, s->dt);
    cut_to_tick(&h->vel_z, h->z_per_step, s->dt);
    cut_to_tick(&h->vel_a, h->a_per_step, s->dt);
    // Recomputed here so the slow jog cuts below use start/stop speeds from the current
    // acceleration and step size.
    h->min_vel_x = start_stop_speed(h->accel_x, h->x_per_step);
    h->min_vel_y = start_stop_speed(h->accel_y, h->y_per_step);
    h->min_vel_z = start_stop_speed(h->accel_z, h->z_per_step);
    h->min_vel_a = start_stop_speed(h->accel_a, h->a_per_step);
    // These cuts follow the velocity cut, so homing and fast jog speeds never end above the
    // limited maximum.
    cut_to(&h->h_spd_x, h->vel_x), cut_to(&s->fjog_x, h->vel_x), cut_to(&s->sjog_x, h->min_vel_x);
    cut_to(&h->h_spd_y, h->vel_y), cut_to(&s->fjog_y, h->vel_y), cut_to(&s->sjog_y, h->min_vel_y);
    cut_to(&h->h_spd_z, h->vel_z), cut_to(&s->fjog_z, h->vel_z), cut_to(&s->sjog_z, h->min_vel_z);
    cut_to(&h->h_spd_a, h->vel_a), cut_to(&s->fjog_a, h->vel_a), cut_to(&s->sjog_a, h->min_vel_a);
}
