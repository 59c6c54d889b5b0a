// What the setup menu and its settings screens share: the panel they are
// drawn in (screen columns 21 to 60, all 25 rows), the list-screen pattern
// (a highlight that Up and Down move with wrap, F1 for the line's help
// topic, Enter or Space to choose, Esc to leave), the entry boxes and the
// questions. Positions are panel positions unless a name says otherwise.
#pragma once
#include <string>
#include <vector>

#include "definitions.h"
#include "utilities/utilities.h"

namespace setup_screen {

// the panel of the menu screens (panel_left ... in utilities.h)
constexpr int panel_cells = (panel_right - panel_left + 1) * (panel_bottom - panel_top + 1);

// Colours of the 16-colour text palette.
constexpr int black = 0, blue = 1, green = 2, red = 4, brown = 6, light_grey = 7, yellow = 14, white = 15;

// Makes the panel the window, in blue on light grey.
void panel_window();
// Clears the panel light grey.
void clear_panel();
// A light-grey box with blue text across the panel's width from panel row
// `top` to `bottom`; the window is the panel again afterwards.
void panel_box(int top, int bottom);
// A list screen's frame: the panel cleared, its box from panel row `top`
// to `bottom`, and `esc_text` on panel row 1 at column 15.
void list_frame(int top, int bottom, const char* esc_text = "<Esc> To Exit");
// `text` at panel position (x, y) in `color` on `background`.
void write_at(int x, int y, const std::string& text, int background = light_grey, int color = blue);

// One line of a list screen: its text at a panel position and the help
// topic F1 opens for it.
struct screen_line {
    int x, y;  // panel position
    std::string text;
    int topic;  // help topic
};

// Writes every line's text at its position.
void write_lines(const std::vector<screen_line>& lines);
// The text of a value line: its label padded to 27 columns, then the value
// in the 7 columns of prn_val.
std::string value_line(const std::string& label, float value);
// The text of a state line: its label with the state right-aligned in 34
// columns.
std::string state_line(const std::string& label, const char* state);

enum class pick { chosen, leave, next_group };

// The list-screen pattern (select_item, utilities.h) over `lines`, starting
// on `*current`: the line is drawn on brown while a key is awaited; Up and
// Down move with wrap, F1 opens its topic, Enter or Space choose it (drawn
// on green, `chosen`), Esc leaves (`leave`), and Tab gives `next_group` when
// `tab_moves` is set. Other keys are ignored. `*current` keeps the
// highlighted line.
pick pick_line(const std::vector<screen_line>& lines, int* current, bool tab_moves = false);

// A red double box from screen (30, top) to (50, bottom) with "Enter New
// Value"; reads a number at box position (8, 4) with the cursor shown.
// Returns the prompt's result: 1 a number in `*value`, 0 nothing typed, 2 Esc.
int enter_value(int top, int bottom, float* value);
// The same box from (30, 15) to (50, 20) reading 1 to 3 printable
// characters at box position (10, 4) into `text`.
int enter_label(char* text);

// The standard red dialog box with two text lines, answered by Enter or
// Space (true) or Esc (false); other keys are ignored. Callers redraw or
// restore what it covered.
bool ask(const std::string& line1, const std::string& line2 = "<Enter> To Accept  <Esc> To Abort");
// The standard red dialog box with two text lines, closed by any key.
void tell(const std::string& line1, const std::string& line2);

// The cut-speed warning: "Speed or Speeds Exceed Max Value", any key.
void speed_warning();
// A step size, speed or acceleration entry must be above `smallest` (and
// a finite number) to be used: anything else would stall the machine in
// its next move. Refuses such an entry with a box and returns false.
bool entry_accepted(float entry, float smallest);
// The entries the calibration and home screens ignore as too small.
constexpr float small_entry = 9e-06f;

// The speed limits of the loaded configuration (apply_speed_limits),
// enforced after an edit, and which kinds of value they cut.
struct speed_cuts {
    bool velocity;  // a maximum velocity, to one step per two ticks
    bool homing;    // a homing speed, to the maximum velocity
    bool jog;       // a fast jog speed to the maximum velocity, a slow one to the start/stop speed
};
speed_cuts enforce_speed_limits(hard_setup* hardware, soft_setup* software);

// The settings of one axis as the screens show and edit them.
constexpr int axis_count = 4;  // X, Y, Z, auxiliary
constexpr int aux = 3;
struct axis_settings {
    const char* name;  // "<X>", "<Y>", "<Z>", "<Aux>"
    int units;         // unit code: 1 inch, 2 millimetre, 3 degree, 4 radian
    int time;          // speeds shown per 1 second or 60 minute
    float* per_step;   // unit/step
    float* vel;        // maximum velocity, unit/s
    float* accel;      // unit/s^2
    float* back;       // backlash, unit
    float* h_spd;      // homing speed, unit/s
    float* debo;       // debounce distance, unit
    float* len;        // working length, unit
    float* fjog;       // fast jog, unit/s
    float* sjog;       // slow jog, unit/s
    int* home_dir;     // 1 positive, -1 negative
};
axis_settings axis_of(int axis, hard_setup* hardware, soft_setup* software);

// Shown unit texts.
const char* length_unit(int units);     // "IN", "MM", "DEG", "RAD"
const char* time_unit(int time);        // "SEC" for 1, else "MIN"
// The speed shown for stored `speed` (unit/s): per minute when `time` is 60.
float shown_speed(float speed, int time);
// The stored speed (unit/s) for an entry shown per second or per minute.
float stored_speed(float entry, int time);

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace setup_screen
