// The kitty keyboard protocol, with the flags disambiguate (1), report event
// types (2), report alternate keys (4) and report all keys as escape codes
// (8): every key arrives as CSI key[:shifted] ; modifiers[:event] final.

#include <cstdlib>

#include "platform/keys_sources.h"

namespace keys {
namespace {

// Bits of the modifier field, which is sent as bits + 1: Ctrl+Shift is 1 + 4 = 5, sent as 6.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_caps_lock = 64;

// Keys of the protocol's private range: the keypad.
struct protocol_key {
    int code;
    int make;
    int console;
};
// Each row is the protocol code, the set-1 make code and the console code; the navigation entries
// give extended console codes.
constexpr protocol_key keypad_keys[] = {
    {57399, 0x52, '0'},  {57400, 0x4F, '1'},  {57401, 0x50, '2'},  {57402, 0x51, '3'},
    {57403, 0x4B, '4'},  {57404, 0x4C, '5'},  {57405, 0x4D, '6'},  {57406, 0x47, '7'},
    {57407, 0x48, '8'},  {57408, 0x49, '9'},  {57409, 0x53, '.'},  {57410, 0x35, '/'},
    {57411, 0x37, '*'},  {57412, 0x4A, '-'},  {57413, 0x4E, '+'},  {57414, 0x1C, 13},
    {57417, 0x4B, extended + 0x4B}, {57418, 0x4D, extended + 0x4D}, {57419, 0x48, extended + 0x48},
    {57420, 0x50, extended + 0x50}, {57421, 0x49, extended + 0x49}, {57422, 0x51, extended + 0x51},
    {57423, 0x47, extended + 0x47}, {57424, 0x4F, extended + 0x4F}, {57425, 0x52, extended + 0x52},
    {57426, 0x53, extended + 0x53},
};

// Keys sent as CSI number ~.
constexpr protocol_key tilde_keys[] = {
    {2, 0x52, extended + 0x52},  {3, 0x53, extended + 0x53},  {5, 0x49, extended + 0x49},
    {6, 0x51, extended + 0x51},  {7, 0x47, extended + 0x47},  {8, 0x4F, extended + 0x4F},
    {11, 0x3B, extended + 0x3B}, {12, 0x3C, extended + 0x3C}, {13, 0x3D, extended + 0x3D},
    {14, 0x3E, extended + 0x3E}, {15, 0x3F, extended + 0x3F}, {17, 0x40, extended + 0x40},
    {18, 0x41, extended + 0x41}, {19, 0x42, extended + 0x42}, {20, 0x43, extended + 0x43},
    {21, 0x44, extended + 0x44}, {23, 0x57, no_console_key},  {24, 0x58, no_console_key},
};

// Keys sent as CSI 1 ; modifiers letter (or CSI letter without modifiers).
struct letter_key {
    char final_byte;
    int make;
};
// Taken only when the key number is absent (0) or 1, as in CSI A or CSI 1;5A.
constexpr letter_key letter_keys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47},
    {'F', 0x4F}, {'P', 0x3B}, {'Q', 0x3C}, {'S', 0x3E},
};

// The numbers of one field, split at ':'; missing numbers stay 0.
void parse_field(const std::string& field, int* numbers, int count) {
    // strtol moves p past the digits, while an empty sub-field parses as 0 without moving, so
    // "97::98" gives 97, 0, 98.
    const char* p = field.c_str();
    for (int i = 0; i < count && *p; ++i) {
        numbers[i] = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
        if (*p != ':') break;
        ++p;
    }
}

// Anything but digits, ';' and ':', such as a private marker, means the sequence is no key of this
// protocol.
bool only_protocol_characters(const std::string& params) {
    for (char c : params)
        if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return false;
    return true;
}

// A printable key of the main block, with the console code its modifiers give.
bool printable_key(int code, int shifted, int mods, key_event* event) {
    if (code == 127) {  // Backspace
        event->make = 0x0E;
        // Alt-Backspace becomes 1000 + 0x0E = 1014.
        event->console = (mods & mod_alt) ? extended + 0x0E : 8;
        return true;
    }
    if (code == 27 || code == 13 || code == 9 || code == ' ') {
        event->make = make_code_of(code);
        event->console = code;
        return true;
    }
    // Other codes fail here, so decode_kitty tries the keypad table next.
    if (code < '!' || code > '~') return false;
    event->make = make_code_of(code);
    bool letter = code >= 'a' && code <= 'z';
    // Ctrl keeps the low five bits, so 'e' (0x65) gives 5 and marks the Ctrl-E press. Alt gives
    // 1000 + make, so Alt-E is 1000 + 0x12 = 1018.
    if (letter && (mods & mod_ctrl)) {
        event->ctrl_e = code == 'e';
        event->console = code & 0x1F;
    } else if (letter && (mods & mod_alt)) {
        event->console = extended + event->make;
    } else if (letter) {
        // For letters, Shift and Caps Lock cancel each other.
        bool upper = ((mods & mod_shift) != 0) != ((mods & mod_caps_lock) != 0);
        event->console = upper ? code - 'a' + 'A' : code;
    } else if (mods & mod_shift) {
        // The terminal's shifted key when it sent one, else the US table's: '1' gives '!'.
        event->console = shifted ? shifted : shifted_char(code);
    } else {
        event->console = code;
    }
    return true;
}

template <std::size_t n>
bool table_key(const protocol_key (&table)[n], int code, key_event* event) {
    for (const protocol_key& k : table) {
        if (k.code != code) continue;
        event->make = k.make;
        event->console = k.console;
        return true;
    }
    return false;
}

}  // namespace

// params is the text between CSI and the final byte, and only its first two ';' fields count.
// Example: "101;5" with 'u' is a Ctrl press of 'e' with console code 5, while "101;5:3" is its
// release, which keeps make 0x12 but no console code.
bool decode_kitty(const std::string& params, char final_byte, key_event* event) {
    if (!only_protocol_characters(params)) return false;
    std::string key_field = params.substr(0, params.find(';'));
    std::string mod_field = params.find(';') == std::string::npos ? "" : params.substr(params.find(';') + 1);
    mod_field = mod_field.substr(0, mod_field.find(';'));
    int key[3] = {0, 0, 0};  // code, shifted code, base layout code
    int mod[2] = {1, 1};     // modifiers + 1, event type
    parse_field(key_field, key, 3);
    parse_field(mod_field, mod, 2);
    // A modifier field of 0 counts as no modifiers, the same as an absent one.
    if (mod[0] < 1) mod[0] = 1;
    int mods = mod[0] - 1;
    *event = key_event{0, no_console_key, key_action::press, false};
    // Event type 1, or none, stays a press.
    if (mod[1] == 2) event->action = key_action::repeat;
    if (mod[1] == 3) event->action = key_action::release;

    bool known = false;
    if (final_byte == 'u')
        known = printable_key(key[0], key[1], mods, event) || table_key(keypad_keys, key[0], event);
    else if (final_byte == '~')
        known = table_key(tilde_keys, key[0], event);
    else
        for (const letter_key& k : letter_keys)
            if (k.final_byte == final_byte && (key[0] == 0 || key[0] == 1)) {
                event->make = k.make;
                event->console = extended + k.make;
                known = true;
            }
    // A release keeps its make code and loses any console code.
    if (event->action == key_action::release) event->console = no_console_key;
    return known;
}

}  // namespace keys
