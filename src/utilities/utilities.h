// The text-mode toolkit every screen is drawn with: console keys, framed
// boxes, one-line entry prompts, fixed-width number fields and the unit
// converters.
//
// Positions are (column, row), 1-based; box and prompt positions are
// relative to the current window (platform/screen.h). Colours are the 16
// text colours: 0 black, 1 blue, 2 green, 4 red, 6 brown, 7 light grey,
// 14 yellow, 15 white; + 128 blinks.
#pragma once
#include <functional>

#include "definitions.h"
#include "platform/screen.h"

// ---- console keys -----------------------------------------------------------
// Key codes as the console reads them: a character, or 1000 + the set-1 scan
// code of an extended key.
enum console_key : int {
    key_backspace = 8,
    key_tab = 9,
    key_enter = 13,
    key_esc = 27,
    key_space = 32,
    key_alt_backspace = 1014,
    key_alt_e = 1018,
    key_alt_o = 1024,
    key_alt_s = 1031,
    key_alt_f = 1033,
    key_alt_h = 1035,
    key_f1 = 1059,
    key_f5 = 1063,
    key_f6 = 1064,
    key_f7 = 1065,
    key_f8 = 1066,
    key_home = 1071,
    key_up = 1072,
    key_pgup = 1073,
    key_left = 1075,
    key_right = 1077,
    key_down = 1080,
    key_pgdn = 1081,
    key_extended = 1000,  // codes from here on are extended keys
};

// Waits for the next key, after showing the screen as it stands. Once the
// program has been asked to end (SIGTERM, SIGHUP, a closed terminal) it
// returns Esc at once, so that every dialog closes; screens that ignore Esc
// must also stop when `console_ending()` is true.
int get_key();
bool console_ending();
// The axis (1 X, 2 Y, 3 Z, 4 auxiliary) and direction (+1, -1) that jog key
// `kp` drives (arrows, PgUp, PgDn, +, =, -), the X and Y keys traded with
// `invert_arrows`; false for a key that is no jog key. The console's jogs
// and the break dialog's take the same keys.
bool jog_key_axis(const soft_setup* software, int kp, int* axis, int* dir);

// ---- boxes ------------------------------------------------------------------
// Sets the window to (x1, y1, x2, y2), fills it with background `color` and
// draws a single-line frame one cell inside its edges: top and left edges in
// colour `line`, right and bottom edges in `shadow`. Returns with the window
// still on the box, background `color` and text colour `text`; the caller
// restores the full-screen window when done.
void box(int x1, int y1, int x2, int y2, int color, int line, int shadow, int text);
// The same with a double-line frame wholly in colour `line`.
void double_box(int x1, int y1, int x2, int y2, int color, int line, int text);

// A single-line frame on the outline of the rectangle, in the current
// colours and window, leaving the inside as it is.
void frame(int left, int top, int right, int bottom);

// The standard dialog box of the console: red field, black top and left edge,
// white bottom and right edge, white text. Box rows 3 and 4 carry the text,
// row 1 a warning title. Callers save and restore the area around it.
constexpr int dialog_left = 22, dialog_top = 19, dialog_right = 59, dialog_bottom = 24;
constexpr int dialog_cells = (dialog_right - dialog_left + 1) * (dialog_bottom - dialog_top + 1);
void dialog_box();
// The dialog box over saved cells: open_dialog keeps in `saved` (dialog_cells
// of them) what the box covers and draws it; close_dialog puts them back and
// returns to the full window.
void open_dialog(video::cell* saved);
void close_dialog(const video::cell* saved);

// ---- prompts ----------------------------------------------------------------
// Each reads one entry at the cursor in the current colours, echoing what it
// takes. Enter, Space or Tab ends it: with nothing typed it returns 0 and
// leaves the destination alone, else it stores the entry and returns 1. Esc
// returns 2 and leaves the destination alone. Backspace takes back the last
// character; extended keys and characters outside the prompt's set are
// ignored, and so is a character beyond the length limit. The prompts neither
// move nor show the cursor; callers do.
//
// get_string: 1 to 8 letters or digits into `string` (10 characters at
// least); echoed as '*' when `protect` is 1.
int get_string(char* string, int protect);
// get_string3: 1 to 3 printable characters without blanks.
int get_string3(char* string);
// get_string_all: 1 to 8 printable characters without blanks.
int get_string_all(char* string);
// get_value: up to 7 digits and points; an entry that is one number (at most
// one point) goes into `*value`. Any other entry ("." or "1.2.3") is no
// number: a box says so until a key is pressed, the destination keeps its
// value and the prompt returns entry_refused.
int get_value(float* value);
// get_value_all: the same, minus signs typed anywhere but taken only in
// front ("-" and "1-2" are refused).
int get_value_all(float* value);
constexpr int entry_refused = 3;
// Reads a number at window position (x, y) with the cursor shown: with
// get_value_all when `signed_entry`, else get_value. Returns its result.
int number_entry_at(int x, int y, float* value, bool signed_entry);

// The one-number dialogs (jog increment, feed rate, tool): in the dialog
// box a title on its first row, the question on its third, the entry on
// its fourth, each at its box column.
struct number_dialog {
    int title_x;
    const char* title;
    int question_x;
    const char* question;
    int entry_x;
};
// Asks for the number; returns the prompt's result with the box closed again.
int ask_number(const number_dialog& d, float* value);
// The jog increment dialog, the console's (I) and the break dialog's alike.
void ask_jog_increment(float* inc);

// ---- number fields ----------------------------------------------------------
// `num` in 7 characters with as many decimals as fit ("%7.5f" down to
// "%7.0f"); a negative value or one of 9999999.5 or more shows 0.00000. The
// text lives in a buffer of this function that the next call overwrites.
const char* prn_val(float num);
// A sign character ('-' or a blank) and the magnitude of `num` as prn_val
// formats it: 8 characters. Same buffer rule, with its own buffer.
const char* prn_val_all(float num);

// ---- unit converters ----------------------------------------------------------
// `software` names the units a value is in now (`units`, `a_units`: 1 inch,
// 2 millimetre, 3 degree, 4 radian). Only inch <-> millimetre (25.4) and
// radian <-> degree (57.29578) convert; every other pair returns the value
// unchanged. None of them changes `units` or `a_units`.
double change_unit(const soft_setup* software, double dist, int new_units);
double change_aux_unit(const soft_setup* software, double dist, int new_a_units);
// Converts x, y, z by `units` -> `new_units` and a by `a_units` ->
// `new_a_units`, in place.
void change_pt_units(const soft_setup* software, pos* pt, int new_units, int new_a_units);

// ---- coordinate-system rotations ---------------------------------------------
// A +90 degree turn of the coordinate system about X, Y or Z: the two other
// axes trade their whole machine description (port lines, limits, speeds,
// calibration, jog and home settings), the second axis's direction level is
// inverted, and the first four coordinates of `pt` turn with them.
// switch_z_a exchanges Z and the auxiliary axis the same way, and their
// coordinates with them (new z = old a, new a = -(old z)), so that each
// keeps saying where the motor that now serves it stands.
void rotate_x(soft_setup* software, hard_setup* hardware, pos* pt);
void rotate_y(soft_setup* software, hard_setup* hardware, pos* pt);
void rotate_z(soft_setup* software, hard_setup* hardware, pos* pt);
void switch_z_a(soft_setup* software, hard_setup* hardware, pos* pt);

// ---- list screens -------------------------------------------------------------
// The panel of the menu screens over columns 21 to 60 of the control screen:
// cleared in grey, a box from row `box_top` to row `box_bottom`, and
// "<Esc> To Exit" above it. Leaves the window on the panel (columns 21 to
// 60, rows 1 to 25) and the box's colours.
constexpr int panel_left = 21, panel_top = 1, panel_right = 60, panel_bottom = 25;
void menu_panel(int box_top, int box_bottom);
// The selection loop of every list screen (the setup menu and its settings
// screens, the operator and file menus) with `count` items: the current item
// (`*current`, kept by the caller across redraws) is drawn on background 6
// while a key is awaited and on background 7 afterwards, through
// `draw(item, background)`. Up and Down move by one with wrap-around, F1
// opens help topic `topic(item)`, other keys are ignored, Tab too unless
// `tab_moves`. Returns the item chosen with Enter or Space, item_left on
// Esc, or item_next_group on Tab when `tab_moves`.
constexpr int item_left = -1, item_next_group = -2;
int select_item(int count, int* current, const std::function<void(int, int)>& draw,
                const std::function<int(int)>& topic, bool tab_moves = false);
