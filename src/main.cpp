#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "dryrun/dryrun.h"
#include "platform/files.h"
#include "platform/tick.h"

namespace {

// The shipped data, or empty after telling the operator where it was looked
// for: without it a new machine folder starts with factory values and no help.
std::string shipped_data_folder() {
    std::vector<std::string> tried;
    std::string shipped = files::find_shipped_folder(&tried);
    if (shipped.empty()) {
        std::string list;
        for (const std::string& folder : tried) list += (list.empty() ? "" : ", ") + folder;
        std::fprintf(stderr, "quillon: the shipped machine data was not found (looked in: %s)\n",
                     list.empty() ? "no folder, the program's own path is unknown" : list.c_str());
    }
    return shipped;
}

// What the program printed must have reached its output: a full disk or a
// closed pipe turns success into failure, with a word on stderr.
int with_output_written(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "quillon: cannot write the output: %s\n", std::strerror(errno));
    return status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    run_options options;
    std::string error;
    if (parse_options(argc, argv, &options, &error) != parse_ok) {
        std::fprintf(stderr, "quillon: %s\nTry 'quillon --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text(), stdout);
        return with_output_written(0);
    }
    if (options.version) {
        std::printf("quillon %s\n%s", QUILLON_VERSION, licence_notice());
        return with_output_written(0);
    }
    if (options.latency_test) return with_output_written(run_latency_test(options.latency_seconds));
    // PROGRAM is named from where the command was started, not from the
    // machine folder the program works in
    if (!options.program.empty()) options.program_path = std::filesystem::absolute(options.program).string();
    if (options.dry_run) return dry_run_main(options);

    std::string folder = files::machine_folder(options.home);
    std::string shipped = shipped_data_folder();
    std::vector<std::string> restored;
    if (!files::prepare_machine_folder(folder, shipped, &restored, &error)) {
        std::fprintf(stderr, "quillon: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& name : restored)
        std::fprintf(stderr, "quillon: %s was missing from %s and has been put back\n", name.c_str(), folder.c_str());
    // the settings files are named relative to the machine folder, as the
    // program always kept them beside itself
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "quillon: cannot enter the machine folder %s\n", folder.c_str());
        return 1;
    }
    return console_main(options);
}
