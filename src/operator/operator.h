// Operator settings: the G-code settings file GCODE.INI.
#pragma once
#include <string>

#include "definitions.h"
#include "setup/setup.h"

// Fills `gcode` from GCODE.INI; on a missing or bad file keeps the record
// but sets `relarc` to 1. Tool 0 always reads "NO TOOL" afterwards.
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
