// Helpers for tests of the settings files: the machine records at their
// factory values, compared byte for byte, and file texts as lines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "setup/setup.h"

struct Records {
    hard_setup h;
    soft_setup s;
    Records() { define_data(&h, &s); }
};

inline bool same_bytes(const Records& a, const Records& b) {
    return std::memcmp(&a.h, &b.h, sizeof a.h) == 0 && std::memcmp(&a.s, &b.s, sizeof a.s) == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first `count` lines, each ended by a line feed.
inline std::string join(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

// Tokens at the edges of every form a settings line takes: integers, floats,
// doubles, character codes and words.
inline const std::vector<std::string> edge_tokens = {
    "1", "0", "-0", "2", "-1", "-2147483648", "2147483647",
    "3.4028234663852886e38", "-3.4028234663852886e38", "340282346638528859811704183484516925440.000000",
    "1.401298464324817e-45", "1.17549435e-38", "-1.17549435e-38",
    "1.7976931348623157e308", "-1.7976931348623157e308", "4.9e-324", "1e-300",
    "33", "126", "W", "~~~~~~~~", "NONE",
};

// Whatever a writer writes, its reader takes back: for every text that the
// reader takes, made from `good` with one line replaced by an edge token.
// The text it writes is the file's settled form at once: read and written
// again, it comes out the same, values the reader computes from others
// (a start/stop speed from a step size rounded to seven digits) included.
// `read(text, records)` loads a text into a fresh copy of `start`;
// `write(records, text)` is the file's writer.
template <class R, class Read, class Write>
void expect_edges_round_trip(const std::vector<std::string>& good, const R& start, Read read, Write write) {
    // the text that `text` reads as, written again; "" when it does not read
    auto rewrite = [&](const std::string& text, const std::string& what) {
        R records = start;
        load_report report = read(text, &records);
        std::string written;
        EXPECT_EQ(report.outcome, load_outcome::loaded) << what << ": written line " << report.line << " refused";
        EXPECT_TRUE(write(records, &written)) << what;
        return written;
    };
    for (size_t line = 0; line < good.size(); ++line) {
        int taken = 0;
        for (const std::string& token : edge_tokens) {
            std::vector<std::string> lines = good;
            lines[line] = token;
            R first = start;
            if (read(join(lines, lines.size()), &first).outcome != load_outcome::loaded) continue;
            ++taken;
            const std::string what = "line " + std::to_string(line + 1) + ": " + token;
            std::string written;
            ASSERT_TRUE(write(first, &written)) << what;
            EXPECT_EQ(rewrite(written, what), written) << what;
        }
        EXPECT_GT(taken, 0) << "no edge value on line " << line + 1;
    }
}

// Saves into `folder` a SETUP.INI at factory values but with speeds that make
// a program of a few inches take seconds; `switches` turns the limit
// switches and the E-stop input on. The current folder is left as it was.
inline bool save_fast_setup(const std::string& folder, bool switches = false) {
    Records r;
    r.h.accel_x = r.h.accel_y = r.h.accel_z = 100;
    r.h.vel_x = r.h.vel_y = r.h.vel_z = 20;
    r.s.limit = r.s.e_stop = switches ? 1 : 0;
    std::strcpy(r.s.password, "none");  // a configuration is saved with its own password
    // a configuration is saved by its bare name in the current folder
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool saved = save_setup(&r.h, &r.s, "SETUP.INI");
    std::filesystem::current_path(before);
    return saved;
}
