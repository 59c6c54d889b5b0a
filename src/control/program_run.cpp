// The console's side of a program run: opening the program, its dialogs
// ("Run Program?", "Continue?"), the warning row and move menu while it
// runs, and the listing that follows it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/control.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

namespace {

constexpr int black = 0, yellow = 14, white = 15, blinking_yellow = 142;
constexpr int warning_left = 41, warning_right = 80, warning_row = 2;

constexpr int box_width = dialog_right - dialog_left + 1, box_bottom_row = dialog_bottom - dialog_top + 1;
constexpr int frame_inside = box_width - 4;      // columns between the frame's corners, a column in from the box
constexpr int finding_width = frame_inside - 2;  // a stroke of the frame stays on either side
constexpr int frame_bottom = dialog_bottom - 1;  // screen row of the frame's bottom edge

// The check's finding centred on the frame's bottom edge, over the edge as
// it was drawn (`edge`, the row's cells); none when empty.
void show_finding(const std::string& finding, const video::cell* edge) {
    video::full_window();
    video::restore_rect(dialog_left, frame_bottom, dialog_right, frame_bottom, edge);
    const std::string shown = finding.substr(0, finding_width);
    video::text_color(yellow);
    video::print_at(dialog_left + 2 + (frame_inside - int(shown.size())) / 2, frame_bottom, "%s", shown.c_str());
}

// Waits for Enter, Space or Esc; true unless Esc. Meanwhile, with `edge`,
// the check is tended and its finding on the frame follows it.
bool accepted(const video::cell* edge = nullptr) {
    constexpr double tending_period = 0.05;  // s
    for (;;) {
        while (edge && job_check_busy() && !console_ending() && !keys::wait_for_key(tending_period)) {
            const std::string before = check_confirm_line(current_job_check(), finding_width);
            tend_job_check();
            const std::string after = check_confirm_line(current_job_check(), finding_width);
            if (after == before) continue;
            show_finding(after, edge);
            terminal::show_now();
        }
        const int k = get_key();
        if (k == key_esc || k == key_enter || k == key_space) return k != key_esc;
    }
}

// The box of ask_in_box with `note` (none when empty) in yellow, centred on
// the box's bottom row below the frame, and with `follow_check` what the
// check of the program found in yellow, centred on the frame's bottom edge,
// as it stands until the box closes; both cut to what they fit.
bool ask_in_box_noting(const char* question, const char* warning, const std::string& note,
                       bool follow_check = false) {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::cell edge[box_width];
    video::save_rect(dialog_left, frame_bottom, dialog_right, frame_bottom, edge);
    video::print_at(4, 3, "%s", question);
    video::print_at(4, 4, "<Enter> To Accept  <Esc> To Abort");
    if (warning) {
        video::text_color(blinking_yellow);
        video::print_at(1, 1, "%s", warning);
    }
    video::text_color(yellow);
    if (!note.empty()) {
        const std::string shown = note.substr(0, box_width);
        video::print_at((box_width - int(shown.size())) / 2 + 1, box_bottom_row, "%s", shown.c_str());
    }
    if (follow_check) show_finding(check_confirm_line(current_job_check(), finding_width), edge);
    video::full_window();
    const bool yes = accepted(follow_check ? edge : nullptr);
    close_dialog(saved);
    return yes;
}

// The outputs a resumed run switches on again before it moves, by the
// names the control screen gives them: "Outputs On Again: IO1 IO3";
// empty when it switches none on.
std::string outputs_on_again(const soft_setup* s, int outputs) {
    if (outputs == 0) return {};
    const char* const labels[] = {s->io1_label, s->io2_label, s->io3_label, s->io4_label};
    std::string text = "Outputs On Again:";
    for (int output = 1; output <= 4; ++output)
        if (outputs & (1 << (output - 1))) text = text + " " + labels[output - 1];
    return text;
}

}  // namespace

bool ask_in_box(const char* question, const char* warning) { return ask_in_box_noting(question, warning, ""); }

namespace {

class console_run final : public run_console {
public:
    explicit console_run(console_state* c) : c_(c) {}

    void no_program() override { no_program_box(); }

    // A resume that switches outputs on again (a spindle, coolant) says so
    // before anything moves, and so does a check of the program that found
    // it leaving the machine's travel, or found warnings, or has not ended.
    bool confirm_run(bool line_by_line) override {
        tend_job_check();
        return ask_in_box_noting(line_by_line ? "      Line By Line Execute?" : "          Run Program?",
                                 "<<WARNING!!! MOVEMENT ABOUT TO BEGIN>>",
                                 outputs_on_again(&c_->software, outputs_to_restore(&c_->ctrl)), true);
    }

    void run_begins(bool redraw_modes) override {
        video::save_rect(warning_left, warning_row, warning_right, warning_row, warning_cells_);
        video::full_window();
        video::text_color(blinking_yellow);
        video::text_background(black);
        video::print_at(48, warning_row, "<<WARNING!!! STAY CLEAR>>");
        video::text_color(white);
        video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_cells_);
        move_menu(3);
        if (redraw_modes) GMTtext(&c_->software, &c_->ctrl, &c_->gcode);
        progress_run_begins(c_, redraw_modes);
    }

    void run_ends(int status) override {
        progress_run_ends(c_, status);
        video::restore_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_cells_);
        video::restore_rect(warning_left, warning_row, warning_right, warning_row, warning_cells_);
        video::full_window();
    }

    void message(const char* text) override { ::message(text); }
    void line_finished() override {
        scroll_listing_up(c_);
        progress_line_finished(c_);
    }
    void list_at(long offset) override {
        list_program_at(c_, offset);
        progress_line_finished(c_);
    }
    void rewound() override { list_program_start(); }

    // The speed readouts (and in relative mode the positions) read 0 while
    // the machine waits for the operator.
    bool continue_line() override {
        const soft_setup* s = &c_->software;
        for (int item : {3, 5}) update_display(s, 0, 0, 0, 0, 0, 0, 0, item);
        if (c_->ctrl.pty == 0)
            for (int item : {0, 1, 2, 4}) update_display(s, 0, 0, 0, 0, 0, 0, 0, item);
        video::restore_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, menu_cells_);
        const bool yes = ask_in_box("           Continue?", nullptr);
        move_menu(3);
        return yes;
    }

    bool run_again(bool) override { return true; }
    void called(int, double, int) override {}

private:
    console_state* c_;
    video::cell warning_cells_[warning_right - warning_left + 1];
    video::cell menu_cells_[move_menu_cells];
};

}  // namespace

namespace {

// The file `path` names as it stands now; all zero when it cannot be
// looked at (gone, say), which no loaded file matches.
program_identity identity_of(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

}  // namespace

bool load_program_path(console_state* c, const std::string& path) {
    // looked at before it is read: a change from here on shows before a run
    c->program_seen = identity_of(path);
    if (!open_program(path)) {
        std::strcpy(c->ctrl.file, "NONE");
        c->program.clear();
        cancel_job_check();
        return false;
    }
    list_from_start();
    c->program = path;
    // the name as the screen shows it: as much of the file name as fits
    const std::string name = std::filesystem::path(path).filename().string();
    std::snprintf(c->ctrl.file, sizeof c->ctrl.file, "%s", name.c_str());
    start_job_check(c);
    return true;
}

bool reload_changed_program(console_state* c) {
    if (c->program.empty() || identity_of(c->program) == c->program_seen) return false;
    const std::string path = c->program;
    close_loaded_program(c);
    video::window(43, 3, 78, 18);
    video::text_attr(0x0F);
    video::clear();
    video::full_window();
    message(load_program_path(c, path) ? "Program Changed On Disk: Reloaded" : "Program Changed: It Cannot Be Read");
    return true;
}

void close_loaded_program(console_state* c) {
    // whatever the closed program still owed its part is no business of the next
    forget_interrupted_motion();
    if (c->ctrl.M00 == 1) {
        do_gcode(&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, 'M', 30);
        c->ctrl.M00 = 0;
        message("");
    }
    close_program();
    cancel_job_check();
}

void run_loaded_program(console_state* c, bool line_by_line) {
    console_run console(c);
    const run_records records{&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, do_gcode};
    c->msg = run_program(records, console, line_by_line);
}
