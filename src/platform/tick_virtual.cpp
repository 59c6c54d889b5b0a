#include "platform/tick.h"

void VirtualTick::start(double frequency_hz) { period_ = 1.0 / frequency_hz; }

void VirtualTick::stop() { period_ = 1.0 / normal_timer_hz; }
