#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "control/control.h"
#include "platform/files.h"
#include "platform/tick.h"

int main(int argc, char** argv) {
    run_options options;
    std::string error;
    if (parse_options(argc, argv, &options, &error) != parse_ok) {
        std::fprintf(stderr, "quillon: %s\nTry 'quillon --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return 0;
    }
    if (options.latency_test) return run_latency_test(options.latency_seconds);
    // PROGRAM is named from where the command was started, not from the
    // machine folder the program works in
    if (!options.program.empty()) options.program_path = std::filesystem::absolute(options.program).string();
    if (options.dry_run) return dry_run_main(options);

    std::string folder = files::machine_folder(options.home);
    if (!files::prepare_machine_folder(folder, QUILLON_SHIPPED_DIR, &error)) {
        std::fprintf(stderr, "quillon: %s\n", error.c_str());
        return 1;
    }
    // the settings files are named relative to the machine folder, as the
    // program always kept them beside itself
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "quillon: cannot enter the machine folder %s\n", folder.c_str());
        return 1;
    }
    return console_main(options);
}
