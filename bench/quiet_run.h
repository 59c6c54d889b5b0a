// A dry run inside a benchmark: its summary goes to a file, not into the
// benchmark's report, and the folder it leaves is left behind with it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "control/control.h"

// The dry run's exit status; -1 when the summary file could not be opened.
inline int run_with_summary_in(const run_options& options, const std::string& summary) {
    const auto here = std::filesystem::current_path();
    std::fflush(stdout);
    const int saved = dup(1);
    const int status = std::freopen(summary.c_str(), "w", stdout) ? dry_run_main(options) : -1;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::filesystem::current_path(here);
    return status;
}
