#include <cstdlib>
#include <cstring>

#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

// The typed text of a prompt: at most 8 characters and the terminator.
constexpr int entry_size = 10;

struct entry_rule {
    bool (*takes)(int ch);
    int limit;  // characters
};

bool digit(int ch) { return ch >= '0' && ch <= '9'; }
bool alphanumeric(int ch) { return digit(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool printable(int ch) { return ch >= 33 && ch <= 126; }
bool unsigned_number(int ch) { return digit(ch) || ch == '.'; }
bool signed_number(int ch) { return unsigned_number(ch) || ch == '-'; }

constexpr entry_rule word_rule{alphanumeric, 8};
constexpr entry_rule label_rule{printable, 3};
constexpr entry_rule any_word_rule{printable, 8};
constexpr entry_rule value_rule{unsigned_number, 7};
constexpr entry_rule signed_value_rule{signed_number, 7};

// Steps the cursor back over the last echoed character and blanks it.
void erase_last() {
    video::go_to(video::where_x() - 1, video::where_y());
    video::put_char(' ');
    video::go_to(video::where_x() - 1, video::where_y());
}

// Reads keys into `text` until the entry ends; returns 0 when it ended with
// nothing typed, 1 with an entry, 2 on Esc.
int read_entry(char* text, const entry_rule& rule, bool masked) {
    int length = 0;
    for (;;) {
        int k = get_key();
        if (k == key_esc) return 2;
        if (k == key_enter || k == key_space || k == key_tab) {
            text[length] = '\0';
            return length > 0 ? 1 : 0;
        }
        if (k == key_backspace) {
            if (length > 0) {
                --length;
                erase_last();
            }
        } else if (k < key_extended && length < rule.limit && rule.takes(k)) {
            text[length++] = static_cast<char>(k);
            video::put_char(masked ? '*' : static_cast<unsigned char>(k));
        }
    }
}

int read_text(char* string, const entry_rule& rule, bool masked) {
    char text[entry_size];
    int result = read_entry(text, rule, masked);
    if (result == 1) std::strcpy(string, text);
    return result;
}

// True when the whole of `text` is one number: a minus sign first where
// signs are taken, then digits with at most one point, one digit at least.
bool whole_number(const char* text, bool signed_entry) {
    if (signed_entry && *text == '-') ++text;
    int digits = 0, points = 0;
    for (; *text; ++text) {
        if (digit(*text))
            ++digits;
        else if (*text != '.' || ++points > 1)
            return false;
    }
    return digits > 0;
}

// Tells the operator that `text` is no number, over the dialog area, and
// leaves the screen, the window and the cursor as they were.
void refuse_entry(const char* text) {
    const video::text_state state = video::save_state();
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::show_cursor(false);
    video::print_at(4, 3, "    Not A Number: %s", text);
    video::print_at(4, 4, "    Old Value Kept   <Any Key>");
    get_key();
    close_dialog(saved);
    video::restore_state(state);
}

int read_number(float* value, const entry_rule& rule, bool signed_entry) {
    char text[entry_size];
    int result = read_entry(text, rule, false);
    if (result != 1) return result;
    // the text-to-number conversion would take "-" or "." for 0 and "1-2"
    // for 1, over the value the operator meant to keep
    if (!whole_number(text, signed_entry)) {
        refuse_entry(text);
        return entry_refused;
    }
    *value = static_cast<float>(std::strtod(text, nullptr));
    return result;
}

}  // namespace

int get_string(char* string, int protect) { return read_text(string, word_rule, protect == 1); }
int get_string3(char* string) { return read_text(string, label_rule, false); }
int get_string_all(char* string) { return read_text(string, any_word_rule, false); }
int get_value(float* value) { return read_number(value, value_rule, false); }
int get_value_all(float* value) { return read_number(value, signed_value_rule, true); }

int number_entry_at(int x, int y, float* value, bool signed_entry) {
    video::go_to(x, y);
    video::show_cursor(true);
    const int result = signed_entry ? get_value_all(value) : get_value(value);
    video::show_cursor(false);
    return result;
}

int ask_number(const number_dialog& d, float* value) {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(d.title_x, 1, "%s", d.title);
    video::print_at(d.question_x, 3, "%s", d.question);
    const int result = number_entry_at(d.entry_x, 4, value, false);
    close_dialog(saved);
    return result;
}

void ask_jog_increment(float* inc) { ask_number({13, "<Esc> To Exit", 7, "Enter New Jog Increment:", 16}, inc); }
