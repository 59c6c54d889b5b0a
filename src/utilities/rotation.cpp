#include <initializer_list>
#include <utility>

#include "utilities/utilities.h"

namespace {

// Everything that describes one axis of the machine and its operator
// settings, as pointers into the records, so that two axes can trade places.
struct axis_fields {
    int *sbit, *dbit, *lbit, *ltrip, *pdir;
    float *accel, *vel, *h_spd, *min_vel, *per_step, *debo, *len, *back;
    float *fjog, *sjog;
    int* home;
};

axis_fields fields_of(char axis, soft_setup* s, hard_setup* h) {
    switch (axis) {
    case 'x':
        return {&h->x_sbit, &h->x_dbit, &h->x_lbit, &h->x_ltrip, &h->x_pdir, &h->accel_x, &h->vel_x, &h->h_spd_x,
                &h->min_vel_x, &h->x_per_step, &h->debo_x, &h->len_x, &h->back_x, &s->fjog_x, &s->sjog_x, &s->home_x};
    case 'y':
        return {&h->y_sbit, &h->y_dbit, &h->y_lbit, &h->y_ltrip, &h->y_pdir, &h->accel_y, &h->vel_y, &h->h_spd_y,
                &h->min_vel_y, &h->y_per_step, &h->debo_y, &h->len_y, &h->back_y, &s->fjog_y, &s->sjog_y, &s->home_y};
    case 'z':
        return {&h->z_sbit, &h->z_dbit, &h->z_lbit, &h->z_ltrip, &h->z_pdir, &h->accel_z, &h->vel_z, &h->h_spd_z,
                &h->min_vel_z, &h->z_per_step, &h->debo_z, &h->len_z, &h->back_z, &s->fjog_z, &s->sjog_z, &s->home_z};
    default:
        return {&h->a_sbit, &h->a_dbit, &h->a_lbit, &h->a_ltrip, &h->a_pdir, &h->accel_a, &h->vel_a, &h->h_spd_a,
                &h->min_vel_a, &h->a_per_step, &h->debo_a, &h->len_a, &h->back_a, &s->fjog_a, &s->sjog_a, &s->home_a};
    }
}

// Axis p takes over q's motor and q takes p's; q's direction line runs the
// other way round, as a quarter turn demands.
void exchange_axes(soft_setup* s, hard_setup* h, char p, char q) {
    axis_fields a = fields_of(p, s, h), b = fields_of(q, s, h);
    for (auto [x, y] : {std::pair{a.sbit, b.sbit}, {a.dbit, b.dbit}, {a.lbit, b.lbit}, {a.ltrip, b.ltrip}, {a.home, b.home}})
        std::swap(*x, *y);
    for (auto [x, y] : {std::pair{a.accel, b.accel}, {a.vel, b.vel}, {a.h_spd, b.h_spd}, {a.min_vel, b.min_vel},
                        {a.per_step, b.per_step}, {a.debo, b.debo}, {a.len, b.len}, {a.back, b.back},
                        {a.fjog, b.fjog}, {a.sjog, b.sjog}})
        std::swap(*x, *y);
    int old_p = *a.pdir;
    *a.pdir = *b.pdir;
    *b.pdir = old_p == 1 ? 0 : 1;
}

// A quarter turn of the point in the plane of `first` and `second`:
// new first = old second, new second = -(old first).
void turn_point(double* first, double* second) {
    double old_first = *first;
    *first = *second;
    *second = -old_first;
}

}  // namespace

void rotate_x(soft_setup* software, hard_setup* hardware, pos* pt) {
    exchange_axes(software, hardware, 'y', 'z');
    turn_point(&pt->y_pos, &pt->z_pos);
}

void rotate_y(soft_setup* software, hard_setup* hardware, pos* pt) {
    exchange_axes(software, hardware, 'z', 'x');
    turn_point(&pt->z_pos, &pt->x_pos);
}

void rotate_z(soft_setup* software, hard_setup* hardware, pos* pt) {
    exchange_axes(software, hardware, 'x', 'y');
    turn_point(&pt->x_pos, &pt->y_pos);
}

void switch_z_a(soft_setup* software, hard_setup* hardware, pos* pt) {
    exchange_axes(software, hardware, 'z', 'a');
    turn_point(&pt->z_pos, &pt->a_pos);
}
