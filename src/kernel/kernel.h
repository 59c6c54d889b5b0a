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

// Inputs as connector levels: the status register's bits 3..7 with the
// hardware inversion of bit 7 undone (1 = pin high). Bits 0..2 are 0.
int status_snapshot();
// True when the input of mask `bit` reads as tripped in `snapshot`: its pin
// is high with `trip` 1, low with any other `trip` (x_ltrip ..., e_trip).
bool tripped(int snapshot, int bit, int trip);
// True when the E-stop/hold input reads as tripped in `snapshot`.
bool e_stop_tripped(const hard_setup* hard_config, int snapshot);
// All step and direction lines low.
void clear_data_bits(const hard_setup* hard_config);
// Writes the whole data register: the step generator's direction byte plus
// its step-line byte. Never allocates, never waits.
void write_data_register(unsigned char value);
// Drives the control pin of mask `bit` (io1_bit ... io4_bit) high or low,
// leaving the other three output pins as they were.
void set_io_bit(const hard_setup* hard_config, int bit);
void clear_io_bit(const hard_setup* hard_config, int bit);
// Switches output 1..4 on or off by its polarity (io1_on ...); other
// numbers do nothing.
void switch_output(const hard_setup* hard_config, int output, bool on);

// ---- tick and keyboard hook ---------------------------------------------
extern std::atomic<int> tick;     // 1 while the foreground waits for a tick
extern std::atomic<int> key;      // latest raw set-1 code; 0 = none
extern std::atomic<int> jogging;  // 1 while a held-key jog waits for its release

// Waits for the next tick of the current tick source (the step loop's and
// the dwell's "wait until tick is 0, then set tick = 1"). Never allocates.
void wait_tick();

// Starts the tick at `freq` Hz (below 18 counts as 18) and records the
// period in `software->dt`. Pair every call with end_realtime().
void begin_realtime(soft_setup* software, std::uint32_t freq);
// Stops the tick; `dt` keeps its value.
void end_realtime();
// Restarts the running tick source at `freq` Hz, raised to 18 when below.
// Returns the frequency applied.
std::uint32_t set_timer_freq(std::uint32_t freq);
// Measures this computer with the tick running and returns the tick
// frequency its step loop can keep, Hz, at most guage_cap: the count of
// square roots completed while waiting for one second of ticks, x 0.0083.
// On a tick source without real time (virtual) it returns guage_cap.
std::uint32_t guage(const soft_setup* software);
constexpr std::uint32_t guage_cap = 100000;

// The keyboard hook. While installed, every raw set-1 code from the key
// source lands in `key` (the console's queue receives nothing), and the
// release of any of the ten jog keys clears `jogging`. init_key() also
// clears `jogging` when no jog key is held any more at that moment, so a
// release that came before the hook still ends a held-key jog: set
// `jogging` = 1 before the move that installs the hook.
void init_key();
void restore_key();
// True for the ten jog-key release codes (main "-" "=", keypad "+" "-",
// arrows, PgUp, PgDn).
bool is_jog_release(int code);

// The dwell: waits `t` seconds of ticks with the hook installed. Esc or
// Space ends it with 13; F and S change `*frate` by `speed_inc` (shown at
// once); P asks for a pause (14 at the end); a tripped E-stop/hold input
// ends it with 12 when `e_stop` is on. Returns 1 when done.
int pause(const hard_setup* hardware, const soft_setup* software, float t, float* frate);

// ---- readout writers (run during motion: no cursor, no window, no I/O) ----
// Redraws readout `item` 0..6, or all shown readouts for item 7.
void update_display(const soft_setup* soft_config, double x, double y, double z, double a,
                    float speed, float a_speed, float f_rate, int item);
// Writes one number field straight into the screen cells: long field
// (lgth 1) sign, four digits, point, four decimals; short (0) two decimals.
void video_write(unsigned char x, unsigned char y, double dnum, int bkg, int lgth);
