#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// A folder flush that the disk refuses cannot be provoked on a healthy file
// system, so this test program carries its own fsync: the real one unless a
// test asks for folders to fail.
std::atomic<bool> folder_sync_fails{false};

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st{};
    if (folder_sync_fails && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

// A save killed at a rename cannot be had from a healthy process either:
// a forked child that is to die ends itself at its chosen rename, before it
// happens, as a kill -9 there would leave it.
namespace {
int renames_until_death = 0;  // 0: never
}  // namespace

extern "C" int rename(const char* from, const char* to) {
    if (renames_until_death > 0 && --renames_until_death == 0) _exit(0);
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

int entries_in(const std::string& folder) {
    int n = 0;
    for (auto& e : fs::directory_iterator(folder)) (void)e, ++n;
    return n;
}

class Files : public ::testing::Test {
protected:
    TempFolder folder;
};

}  // namespace

TEST_F(Files, ReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    TempFolder::write("SETUP.INI", "old\n");
    for (mode_t mode : {0600, 0640, 0644}) {
        ASSERT_EQ(chmod("SETUP.INI", mode), 0);
        ASSERT_TRUE(files::write_atomically("SETUP.INI", "new\n"));
        EXPECT_EQ(mode_of("SETUP.INI"), mode);
    }
    for (mode_t mask : {022, 077, 027}) {
        mode_t previous = umask(mask);
        fs::remove("NEW.INI");
        bool written = files::write_atomically("NEW.INI", "x\n");
        umask(previous);
        ASSERT_TRUE(written);
        EXPECT_EQ(mode_of("NEW.INI"), 0666 & ~mask) << std::oct << mask;
    }
}

// A file that holds the password digest is made for its owner alone; a
// file that exists keeps its mode.
TEST_F(Files, APrivateFileIsCreatedForItsOwnerOnly) {
    mode_t previous = umask(022);
    bool written = files::write_atomically("SETUP.INI", "x\n", files::new_file::owner_only);
    ASSERT_EQ(chmod("SETUP.INI", 0640), 0);
    bool rewritten = files::write_atomically("SETUP.INI", "y\n", files::new_file::owner_only);
    umask(previous);
    ASSERT_TRUE(written && rewritten);
    EXPECT_EQ(mode_of("SETUP.INI"), 0640u);
    fs::remove("SETUP.INI");
    ASSERT_TRUE(files::write_atomically("SETUP.INI", "x\n", files::new_file::owner_only));
    EXPECT_EQ(mode_of("SETUP.INI"), 0600u);
}

// A save never replaces what is no regular file (a device, a FIFO, a
// folder), directly or behind a link, nor a file the user made read-only:
// it is refused and the target stays as it was.
TEST_F(Files, ASaveRefusesATargetThatIsNoWritableRegularFile) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    TempFolder::write("locked", "kept\n");
    ASSERT_EQ(chmod("locked", 0444), 0);
    std::vector<std::string> targets = {"fifo", "folder", "locked"};
    if (geteuid() == 0) {  // a device node of our own, with the numbers of /dev/zero
        ASSERT_EQ(mknod("zero", S_IFCHR | 0666, makedev(1, 5)), 0);
        targets.push_back("zero");
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        struct stat before{};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        fs::create_symlink(target, "SETUP.INI");
        EXPECT_FALSE(files::write_atomically("SETUP.INI", "new\n"));
        EXPECT_FALSE(files::write_atomically(target, "new\n"));
        struct stat after{};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        fs::remove("SETUP.INI");
    }
    EXPECT_EQ(TempFolder::read("locked"), "kept\n");
    EXPECT_EQ(entries_in("."), static_cast<int>(targets.size())) << "no temporary file left";
}

// Files that must agree change together: one refused holds back the others.
TEST_F(Files, FilesWrittenTogetherChangeAllOrNone) {
    for (const char* name : {"A.INI", "B.INI", "C.INI"}) TempFolder::write(name, "old\n");
    ASSERT_EQ(chmod("B.INI", 0444), 0);
    const std::vector<files::file_write> writes = {{"A.INI", "new\n"}, {"B.INI", "new\n"}, {"C.INI", "new\n"}};
    std::vector<files::refused_write> refused;
    EXPECT_FALSE(files::write_together(writes, &refused));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].path, "B.INI");
    EXPECT_EQ(refused[0].reason, "it is read-only");
    for (const char* name : {"A.INI", "B.INI", "C.INI"}) EXPECT_EQ(TempFolder::read(name), "old\n") << name;
    EXPECT_EQ(entries_in("."), 3) << "no temporary file left";

    ASSERT_EQ(chmod("B.INI", 0644), 0);
    refused.clear();
    EXPECT_TRUE(files::write_together(writes, &refused));
    EXPECT_TRUE(refused.empty());
    for (const char* name : {"A.INI", "B.INI", "C.INI"}) EXPECT_EQ(TempFolder::read(name), "new\n") << name;
    EXPECT_EQ(entries_in("."), 3) << "no change record left";
}

// Killed at any rename of a save of three files (the change record's and
// each file's), the files are all old or all new once the next start has
// finished what the record holds, and nothing is left behind.
TEST_F(Files, ASaveKilledAtAnyRenameIsAllOrNoneAfterTheNextStart) {
    const char* const names[] = {"A.INI", "B.INI", "C.INI"};
    const std::vector<files::file_write> writes = {{"A.INI", "new\n"}, {"B.INI", "new\n"}, {"C.INI", "new\n"}};
    int kills = 0;
    bool old_seen = false, new_seen = false;
    for (int rename_number = 1;; ++rename_number) {
        SCOPED_TRACE(rename_number);
        for (const char* name : names) TempFolder::write(name, "old\n");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            renames_until_death = rename_number;
            std::vector<files::refused_write> refused;
            _exit(files::write_together(writes, &refused) ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 4) << "the save failed";
        const bool killed = WEXITSTATUS(status) == 0;

        std::vector<std::string> completed;
        EXPECT_TRUE(files::finish_interrupted_save(".", &completed));
        for (const char* name : names) files::remove_stale_temporaries(name);
        files::remove_stale_temporaries(files::change_record);
        const std::string first = TempFolder::read("A.INI");
        for (const char* name : names) EXPECT_EQ(TempFolder::read(name), first) << name;
        EXPECT_EQ(entries_in("."), 3) << "nothing left behind";
        (first == "new\n" ? new_seen : old_seen) = true;
        if (!killed) break;
        ++kills;
    }
    EXPECT_GE(kills, 3) << "a kill at each file's rename";
    EXPECT_TRUE(old_seen && new_seen) << "a kill before the record stands keeps the old files";
}

// The change record is read at the start, from a folder the user owns: an
// entry renames only a temporary file of the save's own naming over the
// file beside it, never any other file.
TEST_F(Files, AChangeRecordRenamesOnlyTemporariesOfTheirOwnFile) {
    fs::create_directories("GCODE");
    struct entry {
        const char* what;
        const char* temp;
        const char* target;
    };
    const entry strangers[] = {
        {"another file", "GCODE/PART.TXT", "SETUP.INI"},
        {"a temporary of another file", ".GCODE.INI.a1B2c3", "SETUP.INI"},
        {"a temporary in another folder", "GCODE/.SETUP.INI.a1B2c3", "SETUP.INI"},
        {"a link named as a temporary", ".SCREEN.INI.zZ9yY8", "SCREEN.INI"},
    };
    for (const entry& e : strangers) {
        SCOPED_TRACE(e.what);
        TempFolder::write(e.target, "old\n");
        if (std::string(e.what) == "a link named as a temporary") {
            TempFolder::write("GCODE/PART.TXT", "part\n");
            fs::create_symlink("GCODE/PART.TXT", e.temp);
        } else {
            TempFolder::write(e.temp, "stranger\n");
        }
        std::string record = std::string(e.temp) + '\0' + e.target + '\0';
        TempFolder::write(files::change_record, record);
        std::vector<std::string> completed;
        EXPECT_TRUE(files::finish_interrupted_save(".", &completed));
        EXPECT_TRUE(completed.empty());
        EXPECT_EQ(TempFolder::read(e.target), "old\n");
        EXPECT_TRUE(fs::exists(fs::symlink_status(e.temp))) << "left where it was";
        EXPECT_FALSE(fs::exists(files::change_record));
        fs::remove(e.temp);
    }
}

// A shared settings file behind a link stays shared: its target is
// replaced in its own folder, and the link stays a link.
TEST_F(Files, WritesThroughSymbolicLinks) {
    fs::create_directories("shared/deeper");
    TempFolder::write("shared/deeper/machine.ini", "old\n");
    ASSERT_EQ(chmod("shared/deeper/machine.ini", 0600), 0);
    fs::create_symlink("deeper/machine.ini", "shared/link.ini");      // relative to its own folder
    fs::create_symlink(fs::absolute("shared/link.ini"), "SETUP.INI");  // a link to a link
    ASSERT_TRUE(files::write_atomically("SETUP.INI", "new\n"));
    EXPECT_TRUE(fs::is_symlink("SETUP.INI"));
    EXPECT_TRUE(fs::is_symlink("shared/link.ini"));
    EXPECT_EQ(TempFolder::read("shared/deeper/machine.ini"), "new\n");
    EXPECT_EQ(mode_of("shared/deeper/machine.ini"), 0600u);
    EXPECT_EQ(entries_in("shared/deeper"), 1) << "the temporary file was made beside the target";
    EXPECT_EQ(files::link_target("SETUP.INI"), fs::absolute("shared/deeper/machine.ini").string());

    fs::create_symlink("nowhere/GCODE.INI", "GCODE.INI");  // a link whose target folder is missing
    EXPECT_FALSE(files::write_atomically("GCODE.INI", "x\n"));
    EXPECT_TRUE(fs::is_symlink("GCODE.INI"));
}

TEST_F(Files, AFailedFolderFlushIsAFailedSave) {
    folder_sync_fails = true;
    bool written = files::write_atomically("SETUP.INI", "new\n");
    folder_sync_fails = false;
    EXPECT_FALSE(written);
    EXPECT_TRUE(files::write_atomically("SETUP.INI", "new\n"));
}

TEST_F(Files, ReadingIsBoundedAndNeverWaitsOnSpecialFiles) {
    std::string text;
    TempFolder::write("A.INI", "12345");
    EXPECT_EQ(files::read_bounded("A.INI", 5, &text), files::read_result::ok);
    EXPECT_EQ(text, "12345");
    EXPECT_EQ(files::read_bounded("A.INI", 4, &text), files::read_result::too_large);
    EXPECT_EQ(files::read_bounded("B.INI", 4, &text), files::read_result::missing);
    fs::create_directory("DIR.INI");
    EXPECT_EQ(files::read_bounded("DIR.INI", 4, &text), files::read_result::not_a_file);
    EXPECT_EQ(files::read_bounded("/dev/zero", 4, &text), files::read_result::not_a_file);

    // nobody ever writes into this FIFO: a reader that opened it for reading
    // in the ordinary way would wait for ever
    ASSERT_EQ(mkfifo("FIFO.INI", 0600), 0);
    auto read = std::async(std::launch::async, [] {
        std::string t;
        return files::read_bounded("FIFO.INI", 100, &t);
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        TempFolder::write("FIFO.INI", "");  // opens the other end, so that the reader can end
        FAIL() << "reading a FIFO waited";
    }
    EXPECT_EQ(read.get(), files::read_result::not_a_file);
}

TEST_F(Files, RefusedFilesAreKeptWithoutOverwritingEarlierCopies) {
    TempFolder::write("SETUP.INI", "first\n");
    ASSERT_EQ(chmod("SETUP.INI", 0600), 0);
    EXPECT_EQ(files::keep_refused("SETUP.INI"), "SETUP.INI.refused");
    TempFolder::write("SETUP.INI", "second\n");
    EXPECT_EQ(files::keep_refused("SETUP.INI"), "SETUP.INI.refused.1");
    EXPECT_EQ(files::keep_refused("SETUP.INI"), "SETUP.INI.refused.2");
    EXPECT_EQ(TempFolder::read("SETUP.INI.refused"), "first\n");
    EXPECT_EQ(TempFolder::read("SETUP.INI.refused.1"), "second\n");
    EXPECT_EQ(mode_of("SETUP.INI.refused.1"), 0600u) << "a private file stays private";
    EXPECT_EQ(TempFolder::read("SETUP.INI"), "second\n") << "the file itself is left as it is";

    fs::create_directory("GCODE.INI");
    EXPECT_EQ(files::keep_refused("GCODE.INI"), "");
    EXPECT_EQ(files::keep_refused("MISSING.INI"), "");
}

TEST_F(Files, StaleTemporariesOfOurOwnNamingAreRemoved) {
    fs::create_directories("CONFIG");
    fs::create_directories("elsewhere");
    const char* const ours[] = {".SETUP.INI.a1B2c3", ".SCREEN.INI.zzzzzz", "CONFIG/.MILL.CFG.Q9w8E7",
                                "CONFIG/.new.cfg.000000", "elsewhere/.real.ini.AbCdEf"};
    const char* const theirs[] = {"SETUP.INI", ".SETUP.INI.swp", ".SETUP.INI.a1B2c", ".OTHER.INI.a1B2c3",
                                  "CONFIG/MILL.CFG", "CONFIG/.MILL.TXT.Q9w8E7", "elsewhere/.other.ini.AbCdEf"};
    for (const char* name : ours) TempFolder::write(name, "password\n");
    for (const char* name : theirs) TempFolder::write(name, "x\n");
    fs::create_symlink("elsewhere/real.ini", "SCREEN.INI");
    files::remove_stale_temporaries("SETUP.INI");
    files::remove_stale_temporaries("SCREEN.INI");
    files::remove_stale_temporaries("CONFIG", ".CFG");
    for (const char* name : ours) EXPECT_FALSE(fs::exists(name)) << name;
    for (const char* name : theirs) EXPECT_TRUE(fs::exists(name)) << name;
}
