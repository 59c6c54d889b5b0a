// The machine folder and safe writing of the settings files.
#pragma once
#include <string>
#include <vector>

namespace files {

// The machine folder: `requested` when given, else $QUILLON_HOME, else
// $XDG_DATA_HOME/quillon, else ~/.local/share/quillon.
std::string machine_folder(const std::string& requested);

// Creates the folder when missing and copies into it what is shipped with
// the program (DEFAULTS.DEF, help.hlp, GCODE/ and CONFIG/ files) that it does
// not have yet; never overwrites. Returns false with a reason when the folder
// cannot be made or entered.
bool prepare_machine_folder(const std::string& folder, const std::string& shipped, std::string* error);

// Where the data shipped with the program (DEFAULTS.DEF, help.hlp, example
// programs) may lie, relative to the executable so that a moved or installed
// binary finds its own: beside it in machine/ (the build folder), then
// ../share/quillon/machine (an installation). Empty when the executable's
// path cannot be known.
std::vector<std::string> shipped_folder_candidates();
// The first of those folders that exists, with every folder tried in
// `tried`; empty when none exists.
std::string find_shipped_folder(std::vector<std::string>* tried);

// Replaces `path` by `content` all at once: a temporary file in the same
// folder, flushed to disk, then renamed over the old one. Returns false (and
// leaves any old file as it was) when anything fails.
bool write_atomically(const std::string& path, const std::string& content);

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* content);

}  // namespace files
