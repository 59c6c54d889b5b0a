// Factory values and unit conversion of the machine records, and the machine
// configuration and screen state files.
#pragma once
#include "definitions.h"

// Fills both records with the factory configuration.
void define_data(hard_setup* hardware, soft_setup* software);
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
