#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "setup/setup.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool parse_integer(const std::string& token, long* value) {
    size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (i == token.size()) return false;
    for (size_t k = i; k < token.size(); ++k)
        if (token[k] < '0' || token[k] > '9') return false;
    errno = 0;
    *value = std::strtol(token.c_str(), nullptr, 10);
    return errno == 0 && *value >= INT_MIN && *value <= INT_MAX;
}

// A decimal number with an optional exponent; no hexadecimal, infinity or
// not-a-number, which strtod would take but no settings file ever holds.
bool parse_real(const std::string& token, double* value) {
    for (char c : token)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
    char* end = nullptr;
    *value = std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size() && std::isfinite(*value);
}

// Letters, digits and marks: a blank or a control code on the control
// screen would garble it.
bool printable(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

bool fits_word(const std::string& token, int size) {
    if (static_cast<int>(token.size()) > size - 1) return false;
    for (unsigned char c : token)
        if (!printable(c)) return false;
    return true;
}

bool in_range(double value, const settings_field& field) { return value >= field.low && value <= field.high; }

int port_code(int address) {
    switch (address) {
    case 632: return 2;
    case 956: return 3;
    default: return 1;
    }
}

}  // namespace

bool settings_reader::next_token(std::string* token) {
    for (; at_ < text_.size() && is_blank(text_[at_]); ++at_)
        if (text_[at_] == '\n') ++line_;
    if (at_ == text_.size()) return false;
    token_line_ = line_;
    size_t start = at_;
    while (at_ < text_.size() && !is_blank(text_[at_])) ++at_;
    token->assign(text_, start, at_ - start);
    return true;
}

read_status settings_reader::read(const settings_field& field) {
    std::string token;
    if (!next_token(&token)) return read_status::end;
    long n = 0;
    double r = 0;
    switch (field.kind) {
    case field_kind::integer:
        if (!parse_integer(token, &n) || !in_range(static_cast<double>(n), field)) return read_status::malformed;
        *static_cast<int*>(field.at) = static_cast<int>(n);
        return read_status::ok;
    case field_kind::port_code:
        if (!parse_integer(token, &n)) return read_status::malformed;
        // an unknown code leaves the address as it was
        if (n >= 1 && n <= 3) *static_cast<int*>(field.at) = n == 1 ? 888 : n == 2 ? 632 : 956;
        return read_status::ok;
    case field_kind::char_code:
        if (!parse_integer(token, &n) || !printable(static_cast<unsigned char>(n & 0xFF))) return read_status::malformed;
        *static_cast<char*>(field.at) = static_cast<char>(n & 0xFF);
        return read_status::ok;
    case field_kind::real:
        // FLT_MAX itself, as "%f" writes it in full, is a float; the range
        // holds for the float kept, which "%e" may have written a shade below
        if (!parse_real(token, &r) || std::fabs(r) > FLT_MAX) return read_status::malformed;
        if (!in_range(static_cast<float>(r), field)) return read_status::malformed;
        *static_cast<float*>(field.at) = static_cast<float>(r);
        return read_status::ok;
    case field_kind::real_wide:
        if (!parse_real(token, &r) || !in_range(r, field)) return read_status::malformed;
        *static_cast<double*>(field.at) = r;
        return read_status::ok;
    case field_kind::word:
        if (!fits_word(token, field.size)) return read_status::malformed;
        std::memcpy(field.at, token.c_str(), token.size() + 1);
        return read_status::ok;
    }
    return read_status::malformed;
}

load_report read_settings_file(const std::string& path, std::string* text) {
    switch (files::read_bounded(path, settings_file_limit, text)) {
    case files::read_result::ok: return {load_outcome::loaded, 0};
    case files::read_result::missing: return {load_outcome::missing, 0};
    case files::read_result::not_a_file: return {load_outcome::not_a_file, 0};
    case files::read_result::too_large: return {load_outcome::too_large, 0};
    case files::read_result::unreadable: break;
    }
    return {load_outcome::unreadable, 0};
}

void write_field(std::string* out, const settings_field& field, const char* real_format) {
    char line[512];  // room for any double in "%f"
    switch (field.kind) {
    case field_kind::integer:
        std::snprintf(line, sizeof line, "%d\n", *static_cast<const int*>(field.at));
        break;
    case field_kind::port_code:
        std::snprintf(line, sizeof line, "%d\n", port_code(*static_cast<const int*>(field.at)));
        break;
    case field_kind::char_code:
        std::snprintf(line, sizeof line, "%d\n", *static_cast<const unsigned char*>(field.at));
        break;
    case field_kind::real:
        std::snprintf(line, sizeof line, real_format, static_cast<double>(*static_cast<const float*>(field.at)));
        out->append(line);
        out->push_back('\n');
        return;
    case field_kind::real_wide:
        std::snprintf(line, sizeof line, real_format, *static_cast<const double*>(field.at));
        out->append(line);
        out->push_back('\n');
        return;
    case field_kind::word:
        // an empty line would be skipped on reading and shift every later
        // value into the wrong field
        out->append(*static_cast<const char*>(field.at) ? static_cast<const char*>(field.at) : "NONE");
        out->push_back('\n');
        return;
    }
    out->append(line);
}

void round_as_written(const settings_field& field, const char* real_format) {
    if (field.kind != field_kind::real) return;
    float* value = static_cast<float*>(field.at);
    char text[512];  // room for any float in "%f"
    std::snprintf(text, sizeof text, real_format, static_cast<double>(*value));
    // read back as the reader reads: through a double into the float
    *value = static_cast<float>(std::strtod(text, nullptr));
}
