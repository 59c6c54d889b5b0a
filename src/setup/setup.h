// Factory values and unit conversion of the machine records, and the machine
// configuration and screen state files.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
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

// What a settings reader made of its file. Only `loaded` changed the
// caller's records; every other outcome left them exactly as they were.
enum class load_outcome {
    loaded,      // the file's values are in force
    missing,     // no such file
    malformed,   // a value on `line` is not valid, or the version is not 1
    not_a_file,  // a folder, a FIFO or a device stands under the file's name
    too_large,   // longer than any settings file the program writes
    unreadable,  // exists but cannot be read
};
struct load_report {
    load_outcome outcome;
    int line;  // malformed: the line (from 1) that holds the value not valid; else 0
};
// A file that exists under the name but was not used.
inline bool refused(const load_report& report) {
    return report.outcome != load_outcome::loaded && report.outcome != load_outcome::missing;
}

// The `password` of records that no file gave a password: it matches no
// entry an operator can type, so the setup menu stays locked. It is never
// written into a file, so that the password of DEFAULTS.DEF comes back as
// soon as that file is there again.
inline constexpr char locked_password[] = "*";

// Reads the configuration named `file` ("SETUP.INI", "<DEFAULT>" for
// DEFAULTS.DEF, else CONFIG/<file>) into the two records. They receive the
// whole result or stay exactly as they were.
load_report load_setup(hard_setup* hard_config, soft_setup* soft_config, const char* file);
// The same rules on a configuration file's text.
load_report read_setup_text(const std::string& text, hard_setup* hard_config, soft_setup* soft_config);
// Writes SETUP.INI ("SETUP.INI") or CONFIG/<file>, whole or not at all, with
// a plain password written as its digest (the records keep theirs). A file
// it creates is readable by its owner only; a target that is no regular
// file, or that the user made read-only, is refused. Returns false when the
// file could not be written.
bool save_setup(const hard_setup* hard_config, const soft_setup* soft_config, const char* file);
// The text of a configuration file: the records as the file reads back,
// every derived speed derived from the values at the file's precision, so
// that the text, loaded and written again, comes out the same. The password
// is written as it stands. False, with no text, when the records cannot
// make a file that loads again: the locked password, or a value its reader
// refuses.
bool setup_file_text(const hard_setup* hard_config, const soft_setup* soft_config, std::string* text);

// The screen state file SCREEN.INI: machine position, program point and the
// jog, feed-rate and mode settings of `ctrl`.
load_report load_screen_setup(pos* world, pos* pt, control* ctrl);
load_report read_screen_text(const std::string& text, pos* world, pos* pt, control* ctrl);
bool save_screen_setup(const pos* world, const pos* pt, const control* ctrl);
// False, with no text, when a value would not read back.
bool screen_file_text(const pos* world, const pos* pt, const control* ctrl, std::string* text);

// Applies the speed limits silently, in the order a loaded configuration
// needs them: each maximum velocity cut to one step per tick
// (per_step / dt); each start/stop speed recomputed as
// sqrt(accel * per_step); homing and fast jog speeds cut to the maximum
// velocity, slow jog speeds to the start/stop speed.
void apply_speed_limits(hard_setup* hard_config, soft_setup* soft_config);
// The step pulse a configuration starts with, microseconds: long enough for
// the opto-isolated inputs of common drivers, whose data sheets ask 1 to 5.
constexpr float factory_step_pulse = 5;
// The longest step pulse a configuration file may ask, microseconds.
constexpr float file_step_pulse_limit = 10000;
// A step pulse takes at most half of the tick period, leaving the other
// half for the rest of the tick's work: the longest pulse at tick period
// `dt` (s), microseconds, and the highest of the tick rates up to `freq`
// (Hz) that keeps a pulse of `step_pulse` microseconds (at least 1 Hz).
float longest_step_pulse(float dt);
std::uint32_t pulse_rate_limit(float step_pulse, std::uint32_t freq);
// sqrt(accel * per_step), unit/s, for accel in unit/s^2 and per_step in unit;
// finite for every finite positive float pair.
float start_stop_speed(float accel, float per_step);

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
    int size = 0;  // words only: the size of the array, terminator included
    // integers and reals: the values the field may hold, bounds included
    double low = -HUGE_VAL;
    double high = HUGE_VAL;
};

enum class read_status { ok, malformed, end };

// No settings file the program writes comes near this; a longer one is no
// settings file at all.
inline constexpr size_t settings_file_limit = 1 << 20;  // bytes

// Reads the settings file `path` (a regular file of at most
// `settings_file_limit` bytes) into `text`; `loaded` when it was read.
load_report read_settings_file(const std::string& path, std::string* text);

// Reads blank-separated tokens from a file's text. A token must have the
// whole form of its field and lie in its range: "12abc" is no integer,
// "1e99" no float, a word longer than its field or holding a control
// character is malformed, and so is a character code of no printable
// character.
class settings_reader {
public:
    explicit settings_reader(const std::string& text) : text_(text) {}
    read_status read(const settings_field& field);
    // The line (from 1) of the token read last.
    int line() const { return token_line_; }

private:
    bool next_token(std::string* token);
    const std::string& text_;
    size_t at_ = 0;
    int line_ = 1;        // line of text_[at_]
    int token_line_ = 0;  // line of the token read last
};

// Appends one line for the field: "%d\n", `real_format` + "\n" or "%s\n".
void write_field(std::string* out, const settings_field& field, const char* real_format);
// Rounds a `real` field to the value the file keeps: written with
// `real_format` and read back. Once rounded, a value writes and reads back
// unchanged. Other fields stay as they are.
void round_as_written(const settings_field& field, const char* real_format);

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
// "none", digests and the locked password stay as they are. False, with
// `stored` unchanged, when the digest could not be made.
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
