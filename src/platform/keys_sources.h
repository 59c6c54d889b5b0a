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
// A held key repeats after an initial delay and then at the terminal's own
// pace. Every source reports its presses and repeats here, and a key whose
// arrivals stop counts as released, whatever the source claims about
// releases: a release that never comes (a terminal that does not report
// them, a lost event, a closed window) must not leave a jog running.
//
// Where releases are reported the watch only guards against a lost one, so
// its timeout is generous; where they are inferred the timeout is all that
// ends a jog, so it follows the pace the repeats have kept. That pace is
// learned from many repeats of every hold (the last `gaps_kept` gaps between
// them, a few seconds of holding), since a terminal under load sends repeats in bunches and late: the
// timeout covers twice their median gap and 1.25 times the longest one. A key
// let go by its silence that then goes on repeating at once was only late:
// the silence is learned as a gap of the pace, or, before its first repeat,
// as this keyboard's delay. The timeouts:
//  - before its first repeat, after the assumed repeat delay (`--repeat-delay`,
//    0.75 s by default, above the usual 250 to 660 ms), or once the delay of
//    this keyboard has been seen, that delay + 0.1 s (at most 1 s, or the
//    assumed delay when that is longer);
//  - once repeating, as learned above + 0.03 s, between 0.06 and 0.3 s, and
//    no less than `repeat_timeout` (0.15 s) until `gaps_to_learn` gaps have
//    been seen;
//  - where releases are reported, at least `lost_release_guard` (0.5 s).
class repeat_watch {
public:
    static constexpr double default_delay = 0.75;       // s
    static constexpr double repeat_timeout = 0.15;      // s
    static constexpr double lost_release_guard = 0.5;   // s
    static constexpr int gaps_kept = 128;
    static constexpr int gaps_to_learn = 8;

    // The autorepeat delay to assume until this keyboard's has been seen, s.
    void assume_delay(double seconds) { assumed_delay_ = seconds; }
    // A press or repeat of the key with set-1 make code `make` at `now` (s);
    // `release_reported`: its source will report its release.
    void arrival(int make, double now, bool release_reported);
    // The key came up: it is watched no more.
    void released(int make);
    // A key that has been silent for longer than its timeout at `now`, no
    // longer watched from then on; 0 when there is none.
    int silent(double now);
    // How long key `make` may stay silent now, s.
    double release_timeout(int make) const;
    // Forgets every key (the delay and pace learned stay).
    void clear();

private:
    struct hold {
        int arrivals;      // presses and repeats since the press; 0 = none
        double first;      // s, time of the press
        double last;       // s, time of the latest arrival
        double first_gap;  // s, press to first repeat
        bool repeating;    // the arrivals showed the autorepeat pattern
    };
    struct watched {
        hold now;                // the key as it is held; arrivals 0 = not held
        hold silenced;           // the hold its silence ended last; arrivals 0 = none
        bool release_reported;   // its source reports releases
    };
    void learn_gap(double gap);
    void learn_from_silence(watched& k, double now);
    double delay_timeout() const;
    double pace_timeout() const;

    watched keys_[release_bit] = {};
    double assumed_delay_ = default_delay;  // s
    double learned_delay_ = 0;       // s, this keyboard's autorepeat delay; 0 = not seen yet
    double gaps_[gaps_kept] = {};    // s, the latest gaps between repeats, oldest overwritten
    int gaps_seen_ = 0;              // gaps learned since start
    double pace_timeout_ = 0;        // s, the timeout they give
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
