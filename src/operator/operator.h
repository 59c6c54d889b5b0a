// Operator settings: the G-code settings file GCODE.INI.
#pragma once
#include "definitions.h"

// Fills `gcode` from GCODE.INI; on a missing or bad file keeps the record
// but sets `relarc` to 1. Tool 0 always reads "NO TOOL" afterwards.
void load_gcode_setup(gcode_setup* gcode);
// Writes GCODE.INI whole or not at all; false when it could not be written.
bool save_gcode_setup(const gcode_setup* gcode);

// Converts the offsets, release planes, tool lengths and diameters (tools 0
// to `tnum_max`) and the tool-change position from the units `software`
// holds to `units` and `a_units`. `software` is not changed: callers convert
// the machine records with change_units afterwards.
void change_gcode_units(const soft_setup* software, gcode_setup* gcode, int units, int a_units);
