// The machine folder and safe writing of the settings files.
#pragma once
#include <string>

namespace files {

// The machine folder: `requested` when given, else $QUILLON_HOME, else
// $XDG_DATA_HOME/quillon, else ~/.local/share/quillon.
std::string machine_folder(const std::string& requested);

// Creates the folder when missing and copies into it what is shipped with
// the program (DEFAULTS.DEF, help.hlp, GCODE/ and CONFIG/ files) that it does
// not have yet; never overwrites. Returns false with a reason when the folder
// cannot be made or entered.
bool prepare_machine_folder(const std::string& folder, const std::string& shipped, std::string* error);

// Replaces `path` by `content` all at once: a temporary file in the same
// folder, flushed to disk, then renamed over the old one. Returns false (and
// leaves any old file as it was) when anything fails.
bool write_atomically(const std::string& path, const std::string& content);

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* content);

}  // namespace files
