// The console's check record until the check at load is built: no program
// has been checked, and the preview page says so.
#include "control/control.h"

const job_check& current_job_check() {
    static const job_check none{};
    return none;
}
