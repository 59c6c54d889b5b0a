// The machine folder and safe reading and writing of the settings files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace files {

// The machine folder: `requested` when given, else $QUILLON_HOME, else
// $XDG_DATA_HOME/quillon, else ~/.local/share/quillon.
std::string machine_folder(const std::string& requested);

// Creates the folder when missing and seeds it from what is shipped with
// the program. On a first start (the folder holds neither SETUP.INI nor
// SCREEN.INI, one of which every run of the console leaves) everything
// shipped that the folder lacks is copied in: DEFAULTS.DEF, help.hlp,
// GCODE.INI and the GCODE/ and CONFIG/ files. Later starts only put back
// the program's own data, DEFAULTS.DEF and help.hlp, when missing, and name
// each in `restored`: files the user removed stay removed. Never
// overwrites. Returns false with a reason when the folder cannot be made.
bool prepare_machine_folder(const std::string& folder, const std::string& shipped,
                            std::vector<std::string>* restored, std::string* error);

// Where the data shipped with the program (DEFAULTS.DEF, help.hlp, example
// programs) may lie, relative to the executable so that a moved or installed
// binary finds its own: beside it in machine/ (the build folder), then
// ../share/quillon/machine (an installation). Empty when the executable's
// path cannot be known.
std::vector<std::string> shipped_folder_candidates();
// The first of those folders that exists, with every folder tried in
// `tried`; empty when none exists.
std::string find_shipped_folder(std::vector<std::string>* tried);

// Who may read a settings file that a save creates.
enum class new_file {
    shared,      // as the umask allows
    owner_only,  // 0600: the file holds the password digest
};

// One file of a save: its name, its whole content and how it is created.
struct file_write {
    std::string path;
    std::string content;
    new_file access = new_file::shared;
};

// Replaces `path` by `content` all at once: a temporary file in the same
// folder, flushed to disk, renamed over the old one, and the folder flushed
// too. A symbolic link is followed: its target is replaced, in the target's
// own folder, and the link stays. The new file keeps the permission bits of
// the file it replaces; a file that did not exist gets those of `access`.
// A target that is no regular file (a folder, a FIFO, a device) or that
// its owner may not write (made read-only) is refused and left alone.
// Returns false (and leaves any old file as it was, unless only the final
// folder flush failed) when anything fails.
bool write_atomically(const std::string& path, const std::string& content, new_file access = new_file::shared);

// Why a file of a save was not written: its path and the reason, in words.
struct refused_write {
    std::string path;
    std::string reason;  // "it is read-only", "cannot create a file beside it: ...", ...
};

// The same for several files that must agree with each other: every
// temporary file is written and flushed first; then a change record naming
// each temporary file and the file it replaces (`change_record`, beside the
// first file) is put in place, the renames follow, and the record goes. A
// crash before the record stands leaves every old file; a crash after it
// leaves what `finish_interrupted_save` completes at the next start. False
// when nothing was written, with the paths that were refused or could not
// be prepared, and why, in `refused`; also false when a rename or a folder
// flush failed after the record stood, with those paths in `refused` (the
// record then stays, for the next start to complete).
bool write_together(const std::vector<file_write>& writes, std::vector<refused_write>* refused);

// The name of the change record of a save of several files.
inline constexpr const char* change_record = ".quillon-save";

// Completes the save whose change record lies in `folder`: every temporary
// file it names that is still there is renamed over its file, and the
// record is removed. An entry that does not name a temporary file of its
// own file beside it is ignored. Returns the files renamed (none when no
// save was cut short); false when a rename or the removal failed.
bool finish_interrupted_save(const std::string& folder, std::vector<std::string>* completed);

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
