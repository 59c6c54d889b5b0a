// The machine folder and safe reading and writing of the settings files.
#pragma once
#include <cstddef>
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
// folder, flushed to disk, renamed over the old one, and the folder flushed
// too. A symbolic link is followed: its target is replaced, in the target's
// own folder, and the link stays. The new file keeps the permission bits of
// the file it replaces; a file that did not exist gets those of the umask.
// Returns false (and leaves any old file as it was, unless only the final
// folder flush failed) when anything fails.
bool write_atomically(const std::string& path, const std::string& content);

// What came of reading a file with `read_bounded`.
enum class read_result {
    ok,
    missing,     // no such file
    not_a_file,  // a folder, a FIFO, a device: never opened for reading
    too_large,   // more than the limit
    unreadable,  // exists but cannot be read
};

// Reads the whole regular file `path` of at most `limit` bytes into
// `content`. Never waits: a FIFO or a device is refused without being read.
read_result read_bounded(const std::string& path, size_t limit, std::string* content);

// Copies the file `path` (a refused settings file) to "<path>.refused" or,
// when that exists, the first free "<path>.refused.N" (N = 1, 2, ...), with
// its permission bits; never overwrites. Returns the name of the copy, or
// "" when none could be made (not a regular file, a full disk).
std::string keep_refused(const std::string& path);

// The file that a write to `path` replaces: `path` itself, or the final
// target of the symbolic link(s) it names.
std::string link_target(const std::string& path);

// Remove the temporary files ".NAME.XXXXXX" that `write_atomically` left
// when the program was killed during a save; they may hold the password.
// The first takes those of the file `path`, beside it and beside its link
// target; the
// second those of every NAME in `folder` that ends with `extension`, in any
// letter case.
void remove_stale_temporaries(const std::string& path);
void remove_stale_temporaries(const std::string& folder, const std::string& extension);

}  // namespace files
