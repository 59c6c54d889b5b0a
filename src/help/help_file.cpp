#include <cctype>
#include <cstdio>
#include <string>

#include "help/help.h"
#include "platform/files.h"

namespace {

constexpr int word_size = 60;  // a word of the file while the marker is searched, terminator included
// help.hlp is a few tens of kilobytes; a file a hundred times larger is not one
constexpr size_t help_file_limit = 4 << 20;  // bytes

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The position just after the word `marker` standing alone between blanks,
// or npos. A word longer than the word buffer can never be a marker.
size_t after_marker(const std::string& file, const std::string& marker) {
    size_t at = 0;
    for (;;) {
        while (at < file.size() && is_space(file[at])) ++at;
        if (at == file.size()) return std::string::npos;
        size_t start = at;
        while (at < file.size() && !is_space(file[at])) ++at;
        if (at - start < word_size && file.compare(start, at - start, marker) == 0) return at;
    }
}

}  // namespace

bool find_help_topic(const std::string& file, int index, std::string* topic) {
    char marker[20];
    std::snprintf(marker, sizeof marker, "HelpTopic%d", index);
    size_t at = after_marker(file, marker);
    if (at == std::string::npos) return false;
    topic->clear();
    for (; at < file.size() && file[at] != '|' && topic->size() < help_topic_limit; ++at)
        if (file[at] != '\r') topic->push_back(file[at]);
    while (!topic->empty() && is_space(topic->back())) topic->pop_back();
    return true;
}

bool read_help_topic(int index, std::string* topic) {
    std::string file;
    return files::read_bounded("help.hlp", help_file_limit, &file) == files::read_result::ok &&
           find_help_topic(file, index, topic);
}
