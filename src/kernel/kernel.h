// The motion kernel: port bits and outputs, the tick and the keyboard hook,
// the dwell, the step generator, path interpolation, look-ahead, backlash,
// jogging and homing, and the readout writers that run during motion.
//
// Statuses returned by every machine operation:
//   1 done, 2 feed of zero (nothing moved), 3..6 limit X, Y, Z, aux tripped
//   moving positive, 7..10 the same moving negative, 11 an overridden limit
//   came free, 12 E-stop or hold line, 13 break (Esc or Space), 14 done with
//   a pause request (P).
#pragma once
#include <atomic>
#include <cstdint>

#include "definitions.h"

class ParallelPort;
class TickSource;

// ---- port bits and outputs ----------------------------------------------
// The port and tick source the kernel drives; chosen once at start-up
// (the simulated machine and the virtual tick by default in tests).
void use_port(ParallelPort* port);
ParallelPort& machine_port();
void use_tick_source(TickSource* source);
TickSource& tick_source();

// ---- tick and keyboard hook ---------------------------------------------
extern std::atomic<int> tick;     // 1 while the foreground waits for a tick
extern std::atomic<int> key;      // latest raw set-1 code; 0 = none
extern std::atomic<int> jogging;  // 1 while a held-key jog waits for its release

// ---- readout writers (run during motion: no cursor, no window, no I/O) ----
// Redraws readout `item` 0..6, or all shown readouts for item 7.
void update_display(const soft_setup* soft_config, double x, double y, double z, double a,
                    float speed, float a_speed, float f_rate, int item);
// Writes one number field straight into the screen cells: long field
// (lgth 1) sign, four digits, point, four decimals; short (0) two decimals.
void video_write(unsigned char x, unsigned char y, double dnum, int bkg, int lgth);
