// Backlash: a take-up move of the configured play whenever an axis reverses,
// not counted in the machine position, and the prediction that lets the
// look-ahead bring an element to rest before such a reversal.
#include "kernel/kernel.h"

namespace {

// Play below this is no backlash, unit.
constexpr float backlash_floor = 9e-06f;

// Reads the component of `v` along an axis index; any index other than X, Y or Z reads the
// auxiliary component.
float component(const unit_vect* v, int axis) {
    switch (axis) {
    case axis_x: return v->x;
    case axis_y: return v->y;
    case axis_z: return v->z;
    default: return v->a;
    }
}

// The readout switches and key mode that a take-up silences.
struct quiet_settings {
    int keyboard;
    int display_x, display_y, display_z, display_s, display_a, display_as, display_fr;
};

// Saves the key mode and all eight readout switches, then sets each to 0; every call must be
// paired with restore() so the operator's settings come back after the take-up.
quiet_settings silence(soft_setup* soft) {
    const quiet_settings saved{soft->keyboard,  soft->display_x, soft->display_y,  soft->display_z,
                               soft->display_s, soft->display_a, soft->display_as, soft->display_fr};
    soft->keyboard = 0;
    soft->display_x = soft->display_y = soft->display_z = 0;
    soft->display_s = soft->display_a = soft->display_as = soft->display_fr = 0;
    return saved;
}

void restore(soft_setup* soft, const quiet_settings& saved) {
    soft->keyboard = saved.keyboard;
    soft->display_x = saved.display_x;
    soft->display_y = saved.display_y;
    soft->display_z = saved.display_z;
    soft->display_s = saved.display_s;
    soft->display_a = saved.display_a;
    soft->display_as = saved.display_as;
    soft->display_fr = saved.display_fr;
}

}  // namespace

// For example, a play of 1e-05 counts as backlash, while 9e-06 or less does not.
bool has_backlash(const hard_setup* hard_config, int axis) {
    return axis_of(hard_config, axis).back > backlash_floor;
}

int backlash(const hard_setup* hard_config, soft_setup* soft_config, const unit_vect* vect1,
             const unit_vect* vect2) {
    double take_up[axis_count] = {};
    bool any = false;
    for (int axis = 0; axis < axis_count; ++axis) {
        const float before = component(vect1, axis);
        const float after = component(vect2, axis);
        // A reversal needs opposite signs. A zero component on either side never counts. For
        // example, before 0.5 and after -0.3 give a product of -0.15, so the take-up is back * -1.
        if (before * after < 0 && has_backlash(hard_config, axis)) {
            take_up[axis] = axis_of(hard_config, axis).back * sign(after);
            any = true;
        }
    }
    // When no axis reverses, nothing moves and the result is done.
    if (!any) return 1;

    const double length = total_vect(take_up[axis_x], take_up[axis_y], take_up[axis_z], take_up[axis_a]);
    float speed_limit = get_max_speed(hard_config, float(take_up[axis_x]), float(take_up[axis_y]),
                                      float(take_up[axis_z]), float(take_up[axis_a]), float(length));
    float speed = 0;
    // The take-up travel is added to this throwaway record, so the caller's position does not
    // change.
    pos scratch{};  // the play moves the motor, not the tool
    const quiet_settings saved = silence(soft_config);
    if (motion.observer) motion.observer->take_up(take_up, false);
    // A max end speed^2 of 0 and a start speed of 0 make the take-up run from rest to rest.
    const int status = move_machine(hard_config, soft_config, &scratch, &speed, &speed_limit, 0,
                                    take_up[axis_x], take_up[axis_y], take_up[axis_z], take_up[axis_a], length);
    if (motion.observer) motion.observer->take_up(take_up, true);
    restore(soft_config, saved);
    return status;
}

int backlash_to_come(const hard_setup* hard_config, const unit_vect* vect1, const unit_vect* vect2,
                     int fd_fwd_msg, int fd_fwd_msg_a) {
    unit_vect& prev = motion.prev;
    // If the last element did not run on into a moving successor, the remembered directions are
    // seeded again from `vect1`.
    if (fd_fwd_msg == 0) {
        prev.x = vect1->x;
        prev.y = vect1->y;
        prev.z = vect1->z;
    }
    if (fd_fwd_msg_a == 0) prev.a = vect1->a;

    int reverses = 0;
    // The loop stops at the first reversing axis with backlash, so the result is only 0 or 1.
    for (int axis = 0; axis < axis_count && !reverses; ++axis)
        if (component(vect2, axis) * component(&prev, axis) < 0 && has_backlash(hard_config, axis)) reverses = 1;

    // Only nonzero components overwrite `prev`, so an axis that stands keeps its last direction.
    // For example, if prev.x is 1 and vect2.x is 0, prev.x stays 1, and a later element with x < 0
    // counts as a reversal.
    if (vect2->x != 0) prev.x = vect2->x;
    if (vect2->y != 0) prev.y = vect2->y;
    if (vect2->z != 0) prev.z = vect2->z;
    if (vect2->a != 0) prev.a = vect2->a;
    return reverses;
}
