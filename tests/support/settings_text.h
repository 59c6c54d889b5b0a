// Helpers for tests of the settings files: the machine records at their
// factory values, compared byte for byte, and file texts as lines.
#pragma once
#include <cstring>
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
