#include "platform/port.h"
#include "setup/setup.h"

namespace {

// The pin of `bit` when it is a single-bit mask of a register bit that has
// a pin in `pins`, else `last`.
int pin_of(int bit, const int (&pins)[8], int last) {
    for (int b = 0; b < 8; ++b)
        if (bit == 1 << b && pins[b] != 0) return pins[b];
    return last;
}

}  // namespace

int data_pin(int bit) { return pin_of(bit, db25::data_pin, 9); }
int status_pin(int bit) { return pin_of(bit, db25::status_pin, 11); }
int control_pin(int bit) { return pin_of(bit, db25::control_pin, 17); }
