// The pieces behind keys.h: key code tables, the decoders of the terminal's
// keyboard protocol and of evdev events, and the autorepeat watch that
// releases a key whose repeats stopped. Each turns what it reads into set-1
// make and break codes for report().
#pragma once
#include <cstdint>
#include <string>

namespace keys {

constexpr int release_bit = 0x80;
constexpr int extended = 1000;  // console code of an extended key: 1000 + scan code
constexpr int no_console_key = -1;

// --- codes -----------------------------------------------------------------
// Set-1 make code of the key that types `console_code` (a character or
// 1000 + scan code) on a US keyboard; 0 when there is none.
int make_code_of(int console_code);
// The character `ch` (printable ASCII) gives with Shift on a US keyboard.
int shifted_char(int ch);
// Set-1 make code of a Linux input key code; 0 for keys the program ignores.
int evdev_make_code(int linux_code);

// --- the kitty keyboard protocol ------------------------------------------
enum class key_action { press, repeat, release };
struct key_event {
    int make;         // set-1 make code; 0 = no key of the PC keyboard
    int console;      // console code for a press or repeat; no_console_key = none
    key_action action;
    bool ctrl_e;      // the key was Ctrl-E
};
// Decodes one CSI sequence of a key (the bytes between "ESC [" and the final
// byte, and the final byte). False when it is not a key of the protocol.
bool decode_kitty(const std::string& params, char final_byte, key_event* event);

// --- the autorepeat watch ---------------------------------------------------
// A held key repeats after an initial delay and then at a steady rate. Every
// source reports its presses and repeats here, and a key whose arrivals stop
// counts as released, whatever the source claims about releases: a release
// that never comes (a terminal that does not report them, a lost event, a
// closed window) must not leave a jog running. The timeouts:
//  - before its first repeat, after the assumed repeat delay (`--repeat-delay`,
//    0.75 s by default, above the usual 250 to 660 ms), or once the delay of
//    this keyboard has been seen, that delay + 0.1 s (at most 1 s, or the
//    assumed delay when that is longer);
//  - once repeating, after `repeat_timeout` (0.15 s), or once the rate has
//    been seen, twice the interval + 0.03 s, between 0.06 and 0.25 s.
class repeat_watch {
public:
    static constexpr double default_delay = 0.75;   // s
    static constexpr double repeat_timeout = 0.15;  // s

    // The autorepeat delay to assume until this keyboard's has been seen, s.
    void assume_delay(double seconds) { assumed_delay_ = seconds; }
    // A press or repeat of the key with set-1 make code `make` at `now` (s).
    void arrival(int make, double now);
    // The key came up: it is watched no more.
    void released(int make);
    // A key that has been silent for longer than its timeout at `now`, no
    // longer watched from then on; 0 when there is none.
    int silent(double now);
    // How long key `make` may stay silent now, s.
    double release_timeout(int make) const;
    // Forgets every key (the delay and rate learned stay).
    void clear();

private:
    struct watched {
        int arrivals;      // presses and repeats since the press; 0 = not held
        double first;      // s, time of the press
        double last;       // s, time of the latest arrival
        double first_gap;  // s, press to first repeat
    };
    watched keys_[release_bit] = {};
    double assumed_delay_ = default_delay;  // s
    double learned_delay_ = 0;     // s, this keyboard's autorepeat delay; 0 = not seen yet
    double learned_interval_ = 0;  // s, this keyboard's autorepeat interval; 0 = not seen yet
};

// --- evdev -----------------------------------------------------------------
// One input event of a device: type, code and value as the kernel gives them.
struct device_event {
    int type;
    int code;
    int value;
    double time = 0;  // s on CLOCK_MONOTONIC, when it was read
};

// The key state of one keyboard device, fed with its events in order;
// presses, repeats and releases go to report().
class evdev_keyboard {
public:
    // One event as read with LIBEVDEV_READ_FLAG_NORMAL.
    void event(const device_event& ev);
    // The kernel dropped events: every key this device holds is released,
    // then the events of the resynchronisation follow through event().
    void dropped();
    // The device is gone: every key it holds is released.
    void lost() { dropped(); }

private:
    bool down_[release_bit] = {};
};

// Opens `device`, or every readable keyboard when it is empty, and reads
// them on a thread of their own. False with a reason when none can be read.
bool start_evdev(const std::string& device, std::string* error);
void stop_evdev();
// True while at least one opened keyboard is still there.
bool evdev_alive();

}  // namespace keys
