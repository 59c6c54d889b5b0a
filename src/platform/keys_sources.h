// The pieces behind keys.h: key code tables, the decoders of the terminal's
// keyboard protocol and of evdev events, and the inferred-release tracker.
// Each turns what it reads into set-1 make and break codes for deliver_raw().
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

// --- inferred releases -------------------------------------------------------
// Terminals send presses and autorepeats but no releases. A held key repeats
// after an initial delay and then at a steady rate; when that stops, the key
// is taken as released:
//  - before its first repeat, after `initial_timeout` (0.75 s, above the
//    usual 250 to 660 ms autorepeat delays), or once the delay of this
//    keyboard has been seen, that delay + 0.1 s (at most 1 s);
//  - once repeating, after `repeat_timeout` (0.15 s), or once the rate has
//    been seen, twice the interval + 0.03 s, between 0.06 and 0.25 s.
// A press of another key releases the held one at once: terminals repeat
// only the last key.
class inferred_release {
public:
    static constexpr double initial_timeout = 0.75;  // s
    static constexpr double repeat_timeout = 0.15;   // s

    // A press or repeat of the key with set-1 make code `make` at `now` (s).
    void press(int make, double now);
    // Delivers the release when the held key's autorepeat has stopped.
    void poll(double now);
    // Delivers the release of the held key at once.
    void release();
    int held_key() const { return held_; }
    double release_timeout() const;  // s, for the key held now

private:
    int held_ = 0;            // make code; 0 = none
    int arrivals_ = 0;        // presses and repeats of the held key
    double first_ = 0;        // s, time of its first press
    double last_ = 0;         // s, time of its latest arrival
    double first_gap_ = 0;    // s, first press to first repeat
    double learned_delay_ = 0;     // s, this keyboard's autorepeat delay; 0 = not seen yet
    double learned_interval_ = 0;  // s, this keyboard's autorepeat interval; 0 = not seen yet
};

// --- evdev -----------------------------------------------------------------
// One input event of a device: type, code and value as the kernel gives them.
struct device_event {
    int type;
    int code;
    int value;
};

// The key state of one keyboard device, fed with its events in order.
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
