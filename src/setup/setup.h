// Factory values and unit conversion of the machine records, and the machine
// configuration and screen state files.
#pragma once
#include <string>

#include "definitions.h"

// Fills both records with the factory configuration.
void define_data(hard_setup* hardware, soft_setup* software);
// The factor that takes a value from unit code `from` to `to` (1 inch,
// 2 millimetre, 3 degree, 4 radian), or 0 when they cannot be converted:
// the same unit, a linear and a rotary unit, or an unknown code.
float unit_factor(int from, int to);
// Converts every stored length, speed and acceleration to `units` (X, Y, Z)
// and `a_units` (auxiliary axis) and records the new units.
void change_units(hard_setup* hardware, soft_setup* software, int units, int a_units);

// Reads the configuration named `file` ("SETUP.INI", "<DEFAULT>" for
// DEFAULTS.DEF, else CONFIG/<file>) into the two records. They receive the
// whole result or stay exactly as they were.
void load_setup(hard_setup* hard_config, soft_setup* soft_config, const char* file);
// Writes SETUP.INI ("SETUP.INI") or CONFIG/<file>, whole or not at all.
// Returns false when the file could not be written.
bool save_setup(const hard_setup* hard_config, const soft_setup* soft_config, const char* file);

// The screen state file SCREEN.INI: machine position, program point and the
// jog, feed-rate and mode settings of `ctrl`.
void load_screen_setup(pos* world, pos* pt, control* ctrl);
bool save_screen_setup(const pos* world, const pos* pt, const control* ctrl);

// Applies the speed limits silently, in the order a loaded configuration
// needs them: each maximum velocity cut to one step per two ticks
// (per_step / (2 dt)); each start/stop speed recomputed as
// sqrt(accel * per_step); homing and fast jog speeds cut to the maximum
// velocity, slow jog speeds to the start/stop speed.
void apply_speed_limits(hard_setup* hard_config, soft_setup* soft_config);

// ---- settings file fields --------------------------------------------------
// The settings files are fixed sequences of blank-separated values. A field
// says where one value lives and in what form it is read and written.
enum class field_kind {
    integer,    // int, "%d"
    real,       // float, written with the file's real format
    real_wide,  // double, written with the file's real format
    word,       // char[size]: 1 to size-1 printable characters, no blanks
    port_code,  // int port address, stored as its code 1, 2 or 3
    char_code,  // char, stored as its decimal code
};
struct settings_field {
    field_kind kind;
    void* at;
    int size;  // words only: the size of the array, terminator included
};

enum class read_status { ok, malformed, end };

// Reads blank-separated tokens from a file's text. A token must have the
// whole form of its field: "12abc" is no integer, "1e99" no float, and a
// word longer than its field or holding a control character is malformed.
class settings_reader {
public:
    explicit settings_reader(const std::string& text) : text_(text) {}
    read_status read(const settings_field& field);

private:
    bool next_token(std::string* token);
    const std::string& text_;
    size_t at_ = 0;
};

// Appends one line for the field: "%d\n", `real_format` + "\n" or "%s\n".
void write_field(std::string* out, const settings_field& field, const char* real_format);

// ---- pin tables ------------------------------------------------------------
// DB-25 connector pin of a register mask, for showing the pin assignment.
// A value that is not a mask of the register gives the table's last pin:
// data 9, status 11, control 17.
int data_pin(int bit);
int status_pin(int bit);
int control_pin(int bit);

// ---- the setup password at rest ---------------------------------------------
// Line 96 of a configuration holds "none" (no password asked), an Argon2id
// digest string made by libsodium ("$argon2id$..."), or, in files written
// before digests, the plain word itself.
bool password_is_none(const char* stored);
bool password_is_digest(const char* stored);
// True when a file's password word can be used: a digest libsodium reads, or
// a plain word of 1 to 9 printable characters (what files always held).
bool password_word_valid(const char* word);
// True when `entry` is the password that `stored` stands for: a digest is
// verified, a plain word compared in constant time, letter case counting.
bool password_matches(const char* stored, const char* entry);
// Replaces a plain word in `stored` (`size` characters) by its digest;
// "none" and digests stay as they are. False, with `stored` unchanged, when
// the digest could not be made.
bool seal_password(char* stored, size_t size);

// ---- the setup menu and its settings screens ---------------------------------
// The setup menu on the live records: asks the password (unless "none"),
// then edits private copies; the live records and CONFIG/<file> change
// only when the operator saves. Call with the tick stopped; afterwards the
// console reloads the configuration named in `soft_config->file`.
void setup(hard_setup* hard_config, soft_setup* soft_config);
// The settings screens, on the menu's copies. Each returns 1 once a line
// was chosen with Enter or Space (the bit screen: once a line was stepped),
// else 0.
int pins(hard_setup* hardware);
int bits(hard_setup* hardware, soft_setup* software);
int label(hard_setup* hardware, soft_setup* software);
int calibration(hard_setup* hardware, soft_setup* software);
int home(hard_setup* hardware, soft_setup* software);
