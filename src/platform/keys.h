// Key input. Two consumers share the keyboard:
//  - the console reads key codes from a queue: an ordinary key's character,
//    or 1000 + set-1 scan code for an extended key (F1 = 1059, Alt-E = 1018);
//  - while a move or a dwell runs, the kernel's hook takes raw set-1 make and
//    break codes (release = make + 0x80) from a sink, and the queue gets nothing.
// The terminal thread feeds what it reads from the terminal here; the evdev
// source, when chosen, feeds the hook from its own thread.
//
// Where releases come from (the key source):
//  - evdev: the keyboard devices under /dev/input report real presses,
//    repeats and releases;
//  - kitty: the terminal's keyboard protocol reports them, once the terminal
//    has answered the query sent with terminal_enter_sequence() with the
//    flag that reports event types;
//  - inferred: plain terminal presses; a held key's release is assumed when
//    its autorepeat stops, and at once when another key is pressed.
// Whatever the source, a key counts as released when in doubt: a key whose
// presses and repeats stop arriving for longer than the repeat timeout (see
// repeat_watch in keys_sources.h), a lost device, dropped events or the
// terminal losing focus release it.
#pragma once
#include <string>

namespace keys {

// --- the console's queue ----------------------------------------------
int read_key();                    // blocks until a key is queued
bool key_waiting();                // true when read_key() would not block
bool wait_for_key(double seconds); // waits at most `seconds` for a key; true when one is queued
void push_console_key(int code);   // the terminal thread, and tests injecting keys
void clear_console_keys();

// --- the raw hook -------------------------------------------------------
using RawKeySink = void (*)(int set1_code);
void install_raw_sink(RawKeySink sink);  // from now on keys go to the sink
void remove_raw_sink();                  // back to the console queue
// The clock key codes are timed with: CLOCK_MONOTONIC, s.
double key_clock();
// Whether the source of a press will report its release, or leaves it to be
// inferred from the end of the autorepeat.
enum class release { reported, inferred };
// A source hands over one make code (a press or an autorepeat) or break code
// it read at `now` (s on CLOCK_MONOTONIC): it is delivered, and a held key
// is watched until its release comes or its arrivals stop.
void report(int set1_code, double now, release of_press);
// Hands one make or break code to the hook and to held(), unwatched. Every
// code is delivered, also while no sink is installed, so that held() stays
// true to the keyboard.
void deliver_raw(int set1_code);
// True while the key of set-1 make code `make_code` (1..127) is held down,
// as far as the key source knows.
bool held(int make_code);
// Delivers the release of every key that is held.
void release_all();
// The autorepeat delay to assume until the keyboard's own has been seen
// (--repeat-delay), s; 0.75 s when never set.
void set_repeat_delay(double seconds);

// --- the key source -------------------------------------------------------
enum class source_kind { inferred, kitty, evdev };
// Chooses the source from the --keys choice: "auto" (evdev when a keyboard
// under /dev/input can be read, else the terminal), "terminal", "evdev"
// (every readable keyboard) or "evdev:DEVICE". Returns false with a reason
// when evdev was asked for and cannot be used. Call before the terminal
// thread writes terminal_enter_sequence().
bool start_source(const std::string& choice, std::string* error);
void stop_source();
source_kind current_source();
// What the operator is told: "terminal, releases inferred", "terminal,
// releases reported" or "evdev, releases reported".
const char* source_name(source_kind kind);

// Ctrl-E is no console key; whoever owns it (the simulated machine's E-stop
// button) gets it here, at any time, also during a move. None = ignored.
void set_ctrl_e_handler(void (*handler)());
// How many times Ctrl-E went to its handler since start-up.
unsigned ctrl_e_presses();
// While on, a Ctrl-E that went to its handler also reaches the console's
// queue (as 5) when no hook is installed, so that a console waiting for a
// key wakes and can tell the operator what the press did.
void ctrl_e_to_console(bool on);

// --- the terminal feed (called by the terminal thread only) --------------
// One value as read by wgetch (a byte or a KEY_* code), with the time of
// reading in seconds on CLOCK_MONOTONIC.
void feed_terminal(int ch, double now);
// Called at least every 20 ms by the terminal thread, also when nothing was
// read, so that time-based decisions (a lone Esc, the release of a key whose
// repeats stopped, whatever its source) happen.
void poll_terminal(double now);
// Escape sequences the terminal thread writes to the terminal when it takes
// it over and when it gives it back (for example to switch a keyboard
// protocol on and off); empty when none are needed.
std::string terminal_enter_sequence();
std::string terminal_leave_sequence();

}  // namespace keys
