#include "gcode/gcode.h"

gcode_state interpreter;

void reset_gcode_state() { interpreter = gcode_state{}; }

int do_gcode(hard_setup*, soft_setup*, gcode_setup*, control*, pos*, int, double) { return 1; }
