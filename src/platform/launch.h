// Starting an outside program (the program editor) and listing a folder.
#pragma once
#include <string>
#include <vector>

namespace launch {

// Starts the program `words[0]`, found through PATH, with the other words as
// its arguments, in `folder`, and waits for it to end. No shell sees the
// words. The program starts with no signal blocked and normal scheduling,
// whatever the calling thread has. Returns false when it could not be
// started (not found, not executable, no such folder), which includes a
// shell's exit status for a command it could not start (126, 127); how it
// ended otherwise is not judged.
bool run_and_wait(const std::vector<std::string>& words, const std::string& folder);

// The words that run a command setting such as $EDITOR ("emacs -nw",
// "'/opt/my editor/ed' --wait") as the shell reads it, quotes and all, with
// the words added after them as its own arguments: sh -c 'SETTING "$@"'
// NAME, with /bin/sh. Empty for an unset or blank setting.
std::vector<std::string> shell_command(const char* setting, const char* name);

// The names of the regular files in `folder` whose name ends in `extension`
// (".TXT") in any letter case after at least one other character, sorted by
// name without regard to case. Names holding a control character are left
// out. Empty when the folder cannot be read.
std::vector<std::string> names_in_folder(const std::string& folder, const std::string& extension);

}  // namespace launch
