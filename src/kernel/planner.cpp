// The look-ahead planner: how fast the machine may cross the joint at the
// end of the element it runs, from the elements queued after it.
//
//   speed^2
//     ^        cap        cap        cap
//     |    .....+.....    ..+.......  ..+....      + corner and feed cap of a joint
//     |   /     |     \  /  |       \/  |    \     / forward: the ramp of the step
//     |  /      |      \/   |           |     \      generator, at most 2 A L more
//     | /       |           |           |      \   \ backward: 2 A L more than the
//     |/        |           |           |       \    joint after, from a stop at
//     +---------+-----------+-----------+--------+   the end of the last queued
//     |  running|  queued 1 |  queued 2 |  last  |   element
//                                         queued: ends at rest
//
// Backward pass, from the last queued element to the first: the highest
// speed^2 at which an element may be entered is its start/stop speed^2 plus
// 2 A L over its length when it is the last one (it must be able to stop at
// its end, since nothing is known after it), else 2 A L plus the highest
// speed^2 it may leave with: the smaller of its end joint's cap and what
// the element after it may be entered with. The result for the first
// queued element is the limit the running element ends within, besides the
// corner rule and the feeds of its own joint.
//
// Forward pass: the step generator itself, as the element runs: it ramps
// from the speed it enters with, at most A, and brakes so as to end no
// faster than that limit; so every joint is met at the highest speed both
// passes allow.
//
// The planner keeps no state of its own: the caller hands in the queue,
// bounded by lookahead_most, and planning runs before the element's first
// tick, never inside the step loop.
#include <cfloat>
#include <cmath>

#include "kernel/kernel.h"

planned_move planned_line(const hard_setup* hard_config, double x, double y, double z, double a, double total) {
    if (total == 0) return planned_move{0, 0, 0, 0};
    const float accel = get_max_accel(hard_config, float(x), float(y), float(z), float(a), float(total));
    const float min_speed = get_min_speed(hard_config, float(x), float(y), float(z), float(a), float(total));
    return planned_move{total, accel, min_speed, FLT_MAX};
}

float entry_limit_sq(const planned_move* ahead, int count) {
    if (count <= 0) return 0;
    if (count > lookahead_most) count = lookahead_most;
    const planned_move& last = ahead[count - 1];
    // an element of no length can be entered only at rest
    if (last.length == 0) return 0;
    float entry = float(2 * last.length * last.accel + last.min_speed * last.min_speed);
    for (int k = count - 2; k >= 0; --k) {
        const planned_move& m = ahead[k];
        if (m.length == 0) return 0;
        const float exit = std::fmin(m.joint_cap_sq, entry);
        entry = float(2 * m.length * m.accel + exit);
    }
    return entry;
}
