// The help viewer: numbered topics of the help file "help.hlp" shown in a
// scrolling window over the current screen.
//
// File format: a topic starts right after its marker word "HelpTopic<n>"
// (a word of its own between blanks or line ends) and runs up to the next
// '|' or the end of the file. Its first shown line is the one after the
// marker's line.
#pragma once
#include <cstddef>
#include <string>

// Shows topic `index` of "help.hlp" in the current folder until Esc, then
// puts back the screen cells, window and colours it found. A missing file
// or topic shows nothing and returns at once.
void help(int index);

// Characters of a topic that are kept; a longer topic is cut.
inline constexpr size_t help_topic_limit = 16383;

// Finds topic `index` in the text of a help file: its text from the
// marker's line end up to '|' or the end, without carriage returns and
// trailing blanks, at most `help_topic_limit` characters. False when the
// topic is not there.
bool find_help_topic(const std::string& file, int index, std::string* topic);
// The same from "help.hlp" in the current folder; false also when that is
// missing, not a regular file or too large to be a help file.
bool read_help_topic(int index, std::string* topic);
