// Key code tables of a US PC keyboard in scan code set 1.

#include <linux/input-event-codes.h>

#include "platform/keys_sources.h"

namespace keys {
namespace {

// One row of the main block: the characters of consecutive set-1 codes,
// unshifted and shifted.
struct key_row {
    int first_code;
    const char* plain;
    const char* shifted;
};
constexpr key_row rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Keys of the console that are no printable character.
struct named_key {
    int console;
    int make;
};
constexpr named_key named_keys[] = {
    {27, 0x01}, {8, 0x0E}, {9, 0x0F}, {13, 0x1C}, {' ', 0x39},
};

// Linux key codes above the main block and their set-1 make codes (the
// extended keys, whose E0 prefix the hook never needed).
struct linux_key {
    int linux_code;
    int make;
};
constexpr linux_key extended_keys[] = {
    {KEY_KPENTER, 0x1C}, {KEY_RIGHTCTRL, 0x1D}, {KEY_KPSLASH, 0x35}, {KEY_RIGHTALT, 0x38},
    {KEY_HOME, 0x47},    {KEY_UP, 0x48},        {KEY_PAGEUP, 0x49},  {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D},   {KEY_END, 0x4F},       {KEY_DOWN, 0x50},    {KEY_PAGEDOWN, 0x51},
    {KEY_INSERT, 0x52},  {KEY_DELETE, 0x53},
};

}  // namespace

int make_code_of(int console_code) {
    if (console_code > extended && console_code < extended + release_bit) return console_code - extended;
    for (const named_key& k : named_keys)
        if (k.console == console_code) return k.make;
    for (const key_row& row : rows)
        for (int i = 0; row.plain[i]; ++i)
            if (row.plain[i] == console_code || row.shifted[i] == console_code) return row.first_code + i;
    return 0;
}

int shifted_char(int ch) {
    for (const key_row& row : rows)
        for (int i = 0; row.plain[i]; ++i)
            if (row.plain[i] == ch) return row.shifted[i];
    return ch;
}

int evdev_make_code(int linux_code) {
    // the main block, F1 to F12 and the keypad share their numbers with set 1
    if (linux_code >= KEY_ESC && linux_code <= KEY_F12) return linux_code;
    for (const linux_key& k : extended_keys)
        if (k.linux_code == linux_code) return k.make;
    return 0;
}

}  // namespace keys
