// Factory values and unit conversion of the machine records, and the machine
// configuration and screen state files.
#pragma once
#include "definitions.h"

// Fills both records with the factory configuration.
void define_data(hard_setup* hardware, soft_setup* software);
// Converts every stored length, speed and acceleration to `units` (X, Y, Z)
// and `a_units` (auxiliary axis) and records the new units.
void change_units(hard_setup* hardware, soft_setup* software, int units, int a_units);
