// The program editor: an outside text editor started on the loaded program
// (or a new one in GCODE/), with the terminal handed over to it and taken
// back afterwards.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file/file.h"
#include "help/help.h"
#include "platform/launch.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

namespace {

constexpr int editor_topic = 50;

// The editors to try, in order: the user's own choice ($VISUAL, then
// $EDITOR), then the names "edit" and "e".
std::vector<std::vector<std::string>> editor_commands() {
    std::vector<std::vector<std::string>> commands;
    for (const char* setting : {"VISUAL", "EDITOR"})
        if (auto words = launch::shell_command(std::getenv(setting), "editor"); !words.empty())
            commands.push_back(words);
    commands.push_back({"edit"});
    commands.push_back({"e"});
    return commands;
}

// Runs the first editor that can be started on `program`, in the program's
// own folder; false when none could.
bool run_editor(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.has_parent_path() ? program.parent_path() : ".";
    terminal::suspend();
    bool started = false;
    for (std::vector<std::string> command : editor_commands()) {
        command.push_back(program.filename().string());
        if ((started = launch::run_and_wait(command, folder.string()))) break;
    }
    terminal::resume();
    return started;
}

// Asks for the name of a new program: 1 to 8 letters or digits. False when
// the operator typed none or left with Esc.
bool ask_new_name(char* name) {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(12, 1, "<Esc> To Abort");
    video::print_at(4, 3, "Enter New Program Name:");
    video::print_at(22, 4, ".TXT");
    video::go_to(14, 4);
    video::show_cursor(true);
    const int result = get_string(name, 0);
    video::show_cursor(false);
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    return result == 1;
}

}  // namespace

void edit_program(char* file, std::string* program) {
    std::string path = *program;
    if (path.empty()) {
        char name[10];
        if (!ask_new_name(name)) return;
        path = std::string("GCODE/") + name + ".TXT";
    }
    if (run_editor(path)) {
        *program = path;
        std::snprintf(file, file_name_size, "%s", std::filesystem::path(path).filename().c_str());
    } else {
        help(editor_topic);
    }
    video::show_cursor(false);
}
