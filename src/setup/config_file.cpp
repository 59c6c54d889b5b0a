#include <array>
#include <cfloat>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "setup/setup.h"

namespace {

constexpr int config_version = 1;
constexpr int config_lines = 96;  // the lines between the version and act_step
constexpr int password_line = 96;
constexpr const char* real_format = "%e";  // seven significant digits

settings_field integer(int* v) { return {field_kind::integer, v}; }
settings_field real(float* v) { return {field_kind::real, v}; }
// Every ramp divides by an acceleration and every step by a step size: a
// configuration with one of them not above zero would stall the machine for
// good in its first move, so such a value is no more usable than a word
// where a number belongs.
settings_field positive(float* v) { return {field_kind::real, v, 0, FLT_TRUE_MIN}; }
template <size_t N>
settings_field word(char (&v)[N]) { return {field_kind::word, v, static_cast<int>(N)}; }

// Lines 2 to 97 of a configuration file, in file order.
std::array<settings_field, config_lines> config_fields(hard_setup* h, soft_setup* s) {
    return {{
        integer(&h->x_sbit), integer(&h->y_sbit), integer(&h->z_sbit), integer(&h->a_sbit),
        integer(&h->x_dbit), integer(&h->y_dbit), integer(&h->z_dbit), integer(&h->a_dbit),
        integer(&h->x_lbit), integer(&h->y_lbit), integer(&h->z_lbit), integer(&h->a_lbit),
        integer(&h->e_bit),
        integer(&h->io1_bit), integer(&h->io2_bit), integer(&h->io3_bit), integer(&h->io4_bit),
        {field_kind::port_code, &h->port},
        integer(&s->update_after),
        integer(&h->x_ltrip), integer(&h->y_ltrip), integer(&h->z_ltrip), integer(&h->a_ltrip),
        integer(&h->io1_on), integer(&h->io2_on), integer(&h->io3_on), integer(&h->io4_on),
        integer(&h->e_trip),
        integer(&h->x_pdir), integer(&h->y_pdir), integer(&h->z_pdir), integer(&h->a_pdir),
        positive(&h->x_per_step), positive(&h->y_per_step), positive(&h->z_per_step), positive(&h->a_per_step),
        positive(&h->accel_x), positive(&h->accel_y), positive(&h->accel_z), positive(&h->accel_a),
        real(&h->debo_x), real(&h->debo_y), real(&h->debo_z), real(&h->debo_a),
        real(&h->back_x), real(&h->back_y), real(&h->back_z), real(&h->back_a),
        real(&h->vel_x), real(&h->vel_y), real(&h->vel_z), real(&h->vel_a),
        real(&h->h_spd_x), real(&h->h_spd_y), real(&h->h_spd_z), real(&h->h_spd_a),
        real(&h->len_x), real(&h->len_y), real(&h->len_z), real(&h->len_a),
        real(&h->min_vel_x), real(&h->min_vel_y), real(&h->min_vel_z), real(&h->min_vel_a),
        integer(&s->a_status), integer(&s->a_follow), integer(&s->display_a), integer(&s->display_as),
        integer(&s->limit), integer(&s->e_stop), integer(&s->time), integer(&s->a_time),
        {field_kind::char_code, &s->a_label},
        integer(&s->units), integer(&s->a_units), integer(&s->invert_arrows),
        integer(&s->home_x), integer(&s->home_y), integer(&s->home_z), integer(&s->home_a),
        real(&s->speed_inc), real(&s->a_speed_inc),
        real(&s->fjog_x), real(&s->fjog_y), real(&s->fjog_z), real(&s->fjog_a),
        real(&s->sjog_x), real(&s->sjog_y), real(&s->sjog_z), real(&s->sjog_a),
        word(s->io1_label), word(s->io2_label), word(s->io3_label), word(s->io4_label),
        word(s->password), word(s->file),
    }};
}

// After the step polarity, and like it optional: a file written before it
// existed loads with the factory pulse.
settings_field step_pulse_field(hard_setup* h) {
    return {field_kind::real, &h->step_pulse, 0, 0, file_step_pulse_limit};
}

std::string config_path(const char* file, bool reading) {
    if (std::strcmp(file, "SETUP.INI") == 0) return "SETUP.INI";
    if (reading && std::strcmp(file, "<DEFAULT>") == 0) return "DEFAULTS.DEF";
    return std::string("CONFIG/") + file;
}

// A configuration name from a record or a caller must stay a plain file name
// inside CONFIG/.
bool safe_config_name(const char* file) {
    return *file && std::strchr(file, '/') == nullptr && std::strcmp(file, ".") != 0 && std::strcmp(file, "..") != 0;
}

// The 98 lines of the records, as they stand.
std::string config_text(hard_setup* h, soft_setup* s) {
    std::string out = "1\n";
    for (const settings_field& field : config_fields(h, s)) write_field(&out, field, real_format);
    write_field(&out, {field_kind::integer, &h->act_step}, real_format);
    write_field(&out, step_pulse_field(h), real_format);
    return out;
}

}  // namespace

load_report read_setup_text(const std::string& text, hard_setup* hard_config, soft_setup* soft_config) {
    hard_setup h = *hard_config;
    soft_setup s = *soft_config;
    settings_reader reader(text);
    int version = 0;
    if (reader.read({field_kind::integer, &version}) != read_status::ok || version != config_version)
        return {load_outcome::malformed, 1};
    load_report report{load_outcome::loaded, 0};
    const auto fields = config_fields(&h, &s);
    for (const settings_field& field : fields)
        if (reader.read(field) == read_status::malformed && report.line == 0) report = {load_outcome::malformed, reader.line()};
    if (reader.read({field_kind::integer, &h.act_step}) != read_status::ok) h.act_step = 1;
    switch (reader.read(step_pulse_field(&h))) {
    case read_status::ok: break;
    case read_status::end: h.step_pulse = factory_step_pulse; break;
    case read_status::malformed:
        if (report.line == 0) report = {load_outcome::malformed, reader.line()};
        break;
    }
    // the field is wide enough for a digest; a plain word keeps its old limit
    if (report.outcome == load_outcome::loaded && !password_word_valid(s.password))
        report = {load_outcome::malformed, password_line};
    if (report.outcome != load_outcome::loaded) return report;
    // The speeds derived below must be those that a reload of the saved file
    // derives again, so they start from the values as the file keeps them.
    for (const settings_field& field : fields) round_as_written(field, real_format);
    round_as_written(step_pulse_field(&h), real_format);
    apply_speed_limits(&h, &s);
    *hard_config = h;
    *soft_config = s;
    return report;
}

load_report load_setup(hard_setup* hard_config, soft_setup* soft_config, const char* file) {
    if (!safe_config_name(file)) return {load_outcome::missing, 0};
    std::string text;
    load_report report = read_settings_file(config_path(file, true), &text);
    if (report.outcome != load_outcome::loaded) return report;
    return read_setup_text(text, hard_config, soft_config);
}

bool setup_file_text(const hard_setup* hard_config, const soft_setup* soft_config, std::string* text) {
    if (std::strcmp(soft_config->password, locked_password) == 0) return false;
    // the field table takes writable records; the copies keep the caller's const
    hard_setup h = *hard_config;
    soft_setup s = *soft_config;
    // What is written is the records as the file reads back: every value at
    // the precision the file keeps and every derived speed derived from
    // those, so that a save, a load and a save again give the same bytes.
    if (read_setup_text(config_text(&h, &s), &h, &s).outcome != load_outcome::loaded) return false;
    *text = config_text(&h, &s);
    return true;
}

bool save_setup(const hard_setup* hard_config, const soft_setup* soft_config, const char* file) {
    if (!safe_config_name(file) || std::strcmp(file, "<DEFAULT>") == 0) return false;
    soft_setup sealed = *soft_config;
    std::string text;
    return seal_password(sealed.password, sizeof sealed.password) && setup_file_text(hard_config, &sealed, &text) &&
           files::write_atomically(config_path(file, false), text, files::new_file::owner_only);
}
