// Starting an outside program (the program editor, a check of a program in
// the background) and listing a folder.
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

// Starts the program at the path `words[0]` (not looked up in PATH) with
// the other words as its arguments, in `folder`, and returns at once with
// its process id, or -1 with a reason in `error`. It reads nothing (its
// input is /dev/null); its output and its errors go into the files
// `output` and `errors`, which must not be there yet: they are made new,
// never through a link. It has no other file of this program open, and it
// dies with this program (the kernel ends it when its parent goes). It runs
// in the idle scheduling and I/O classes, so that it only ever has the
// processor time and the disk no other program wants, with no signal
// blocked. Its end must be collected with poll_child or stop_child.
int start_in_background(const std::vector<std::string>& words, const std::string& folder, const std::string& output,
                        const std::string& errors, std::string* error);
enum class child_end {
    running,  // not ended yet
    exited,   // ended by itself: `status` is its exit status
    killed,   // ended by signal `status` (-1: it was no child of this program)
};
// How the child started by start_in_background stands, without waiting.
// Once it has ended it is collected, and its id is no longer to be used.
child_end poll_child(int pid, int* status);
// Ends the child at once (SIGKILL) and collects it.
void stop_child(int pid);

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
