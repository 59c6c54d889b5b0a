/*
 * Loads and saves GCODE.INI, a version line followed by the fields gcode_fields lists and an
 * optional look-ahead depth. read_gcode_values parses text into a zeroed record. read_gcode_text
 * copies that record over the caller's only when the whole parse succeeds; otherwise it just
 * resets relarc and the depth. Saving builds the text from a clamped copy and parses it back
 * before anything reaches the disk.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace {

const char* const gcode_file = "GCODE.INI";
constexpr int gcode_version = 1;
constexpr int tools_stored = 99;  // tools 1 to 99; tool 0 is not stored

// Lines 2 to 348 of GCODE.INI, in file order; line 349 is the look-ahead depth.
std::vector<settings_field> gcode_fields(gcode_setup* g) {
    auto real = [](float* v) { return settings_field{field_kind::real, v}; };
    auto integer = [](int* v) { return settings_field{field_kind::integer, v}; };
    std::vector<settings_field> fields = {
        real(&g->tool_ch_x), real(&g->tool_ch_y), real(&g->tool_ch_z), real(&g->tool_ch_a),
        integer(&g->safer), integer(&g->relarc), integer(&g->tnum), integer(&g->tnum_max),
    };
    for (int i = 0; i < 7; ++i)
        for (float* v : {&g->x_coord[i], &g->y_coord[i], &g->z_coord[i], &g->a_coord[i], &g->rp[i], &g->a_rp[i]})
            fields.push_back(real(v));
    for (int n = 1; n <= tools_stored; ++n) {
        // The name travels with its buffer's byte size, so reading and writing know how long it
        // may be.
        fields.push_back({field_kind::word, g->tool_dis[n], static_cast<int>(sizeof g->tool_dis[n])});
        fields.push_back(real(&g->tool_dia[n]));
        fields.push_back(real(&g->tool_len[n]));
    }
    return fields;
}

// Tool 0 has no line in the file, so its name is set after every load, whether it worked or not.
void name_tool_zero(gcode_setup* g) { std::strcpy(g->tool_dis[0], "NO TOOL"); }

// After the tools, and optional: a file written before it existed loads
// with the factory depth.
settings_field lookahead_field(gcode_setup* g) { return {field_kind::integer, &g->lookahead, 0, 1, lookahead_most}; }

// Reads the text into `loaded`, which starts all zero.
load_report read_gcode_values(const std::string& text, gcode_setup* loaded) {
    settings_reader reader(text);
    int version = 0;
    if (reader.read({field_kind::integer, &version}) != read_status::ok || version != gcode_version)
        return {load_outcome::malformed, 1};
    for (const settings_field& field : gcode_fields(loaded))
        if (reader.read(field) == read_status::malformed) return {load_outcome::malformed, reader.line()};
    switch (reader.read(lookahead_field(loaded))) {
    case read_status::ok: break;
    // The file ended after the tools, as in files written before the depth existed.
    case read_status::end: loaded->lookahead = factory_lookahead; break;
    case read_status::malformed: return {load_outcome::malformed, reader.line()};
    }
    return {load_outcome::loaded, 0};
}

}  // namespace

load_report read_gcode_text(const std::string& text, gcode_setup* gcode) {
    // Fields the text never reaches stay zero rather than keeping the caller's values.
    gcode_setup loaded{};
    load_report report = read_gcode_values(text, &loaded);
    if (report.outcome == load_outcome::loaded) {
        // The file's own tnum_max is overridden, so every stored tool counts.
        loaded.tnum_max = 99;
        *gcode = loaded;
    } else {
        // On a bad file the caller's record is kept except for these two settings.
        gcode->relarc = 1;
        gcode->lookahead = factory_lookahead;
    }
    name_tool_zero(gcode);
    return report;
}

load_report load_gcode_setup(gcode_setup* gcode) {
    std::string text;
    load_report report = read_settings_file(gcode_file, &text);
    // A missing or unreadable file gets the same defaults as bad text.
    if (report.outcome == load_outcome::loaded) return read_gcode_text(text, gcode);
    gcode->relarc = 1;
    gcode->lookahead = factory_lookahead;
    name_tool_zero(gcode);
    return report;
}

bool gcode_file_text(const gcode_setup* gcode, std::string* text) {
    gcode_setup copy = *gcode;
    // a record never given a depth runs with the shortest, and says so
    copy.lookahead = std::clamp(copy.lookahead, 1, lookahead_most);
    std::string out = "1\n";
    for (const settings_field& field : gcode_fields(&copy)) write_field(&out, field, "%f");
    write_field(&out, lookahead_field(&copy), "%f");
    gcode_setup check{};
    // The round trip through the reader guarantees that a saved file will load; on failure `text`
    // is left as it was.
    if (read_gcode_values(out, &check).outcome != load_outcome::loaded) return false;
    *text = std::move(out);
    return true;
}

bool save_gcode_setup(const gcode_setup* gcode) {
    std::string text;
    // Short-circuits, so a text that fails its check never touches GCODE.INI.
    return gcode_file_text(gcode, &text) && files::write_atomically(gcode_file, text);
}
