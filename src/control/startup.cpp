#include "control/control.h"
#include "definitions.h"
#include "setup/setup.h"

int console_main(const run_options&) {
    hard_setup hardware;
    soft_setup software;
    define_data(&hardware, &software);
    return 0;
}
