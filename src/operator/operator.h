// Operator settings: the G-code settings file GCODE.INI.
#pragma once
#include <string>

#include "definitions.h"
#include "setup/setup.h"

// How many elements the contour look-ahead sees beyond the one it runs
// when GCODE.INI does not say: enough for a factory axis to brake from full
// feed over CAM segments of a thousandth of an inch.
constexpr int factory_lookahead = 64;

// Fills `gcode` from GCODE.INI; on a missing or bad file keeps the record
// but sets `relarc` to 1. Tool 0 always reads "NO TOOL" afterwards. A file
// written before the look-ahead depth was kept loads with the factory one.
load_report load_gcode_setup(gcode_setup* gcode);
// The same rules on the text of a GCODE.INI.
load_report read_gcode_text(const std::string& text, gcode_setup* gcode);
// Writes GCODE.INI whole or not at all; false when it could not be written.
bool save_gcode_setup(const gcode_setup* gcode);
// The text of GCODE.INI; false, with no text, when a value would not read back.
bool gcode_file_text(const gcode_setup* gcode, std::string* text);

// Converts the offsets, release planes, tool lengths and diameters (tools 0
// to `tnum_max`) and the tool-change position from the units `software`
// holds to `units` and `a_units`. `software` is not changed: callers convert
// the machine records with change_units afterwards.
void change_gcode_units(const soft_setup* software, gcode_setup* gcode, int units, int a_units);

// ---- the operator setup: the screens that edit the G-code settings ----------
// The screens work on the live records; there is no cancel of changes made.
//
// The menu, drawn in columns 21 to 60 over the control screen; returns on Esc
// with the screen cells it covered put back. The unit switch converts the
// G-code settings and the machine records to the other length unit.
void operator_setup(hard_setup* hardware, soft_setup* software, gcode_setup* gcode);
// The offsets screen: pick a coordinate system, then edit its offsets
// (systems 1 to 6 only) and its two release planes, shown with the units of
// `software`.
void offsets(const soft_setup* software, gcode_setup* gcode);
// The tool table over seven pages, with the length unit of `software`;
// every tool but the current one can be edited.
void tools(const soft_setup* software, gcode_setup* gcode);
// The units as the operator screens show them: "(IN)" or "(MM)" for X, Y
// and Z, and "(IN) ", "(MM) ", "(DEG)" or "(RAD)" for the auxiliary axis.
const char* length_unit_text(const soft_setup* software);
const char* aux_unit_text(const soft_setup* software);

// Reads a number at the cursor with the cursor shown (minus signs too when
// `signed_entry`) into `*value`. Returns the prompt's result: 0 nothing
// typed, 1 stored, 2 Esc, entry_refused for an entry that is no number (the
// operator is told); an entry that is no finite number is not stored and
// counts as nothing typed.
int read_setting(float* value, bool signed_entry);
