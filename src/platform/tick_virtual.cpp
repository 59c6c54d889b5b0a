#include "platform/tick.h"

void VirtualTick::set_period(double period) {
    origin_ = now();
    ticks_ = 0;
    within_ = 0;
    period_ = period;
}

void VirtualTick::start(double frequency_hz) { set_period(1.0 / frequency_hz); }

void VirtualTick::stop() { set_period(1.0 / normal_timer_hz); }
