// The dwell: the simplest client of the tick and the keyboard hook.

#include "kernel/kernel.h"

namespace {

constexpr int key_esc = 0x01;
constexpr int key_space = 0x39;
constexpr int key_f = 0x21;  // feed rate up
constexpr int key_s = 0x1F;  // feed rate down
constexpr int key_p = 0x19;  // pause request

constexpr int feed_rate_item = 6;

void show_feed_rate(const soft_setup* software, float frate) {
    update_display(software, 0, 0, 0, 0, 0, 0, frate, feed_rate_item);
}

// Acts on the latest raw key; returns 13 for a break (or when the program
// is ending), 14 for a pause request, else `status` unchanged.
int take_key(const soft_setup* software, float* frate, int status) {
    if (ending.load() != 0) return 13;
    switch (key.load()) {
    case key_esc:
    case key_space:
        key.store(0);
        return 13;
    case key_f:
        key.store(0);
        *frate += software->speed_inc;
        show_feed_rate(software, *frate);
        return status;
    case key_s:
        key.store(0);
        if (*frate - software->speed_inc > 0) *frate -= software->speed_inc;
        show_feed_rate(software, *frate);
        return status;
    case key_p:
        key.store(0);
        return 14;
    default:
        return status;
    }
}

}  // namespace

int pause(const hard_setup* hardware, const soft_setup* software, float t, float* frate) {
    int status = 1;
    if (motion.observer) motion.observer->dwell(t, false, status);
    init_key();
    // Ticks are counted in double: a float sum of dt stops growing after
    // about 2000 s at 10 kHz, and a long dwell would never end.
    double elapsed = 0;
    while (elapsed < t) {
        status = take_key(software, frate, status);
        if (status == 13) break;
        wait_tick();
        elapsed += software->dt;
        if (software->e_stop != 0 && e_stop_tripped(hardware, status_snapshot())) {
            status = 12;
            break;
        }
    }
    restore_key();
    if (motion.observer) motion.observer->dwell(t, true, status);
    return status;
}
