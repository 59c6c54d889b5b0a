// The program as a user installs it: an installed or moved binary finds its
// shipped data relative to itself, the Debian package carries what it needs,
// and the manual page agrees with --help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

// Starts `binary` on a fresh machine folder, opens help topic 1 and leaves;
// the folder must have been seeded from the shipped data.
void expect_seeded_with_help(const std::string& binary, const std::string& home) {
    TmuxSession t(binary, "--home " + home);
    ASSERT_TRUE(t.shows(ready_message)) << t.screen();
    EXPECT_TRUE(fs::exists(home + "/DEFAULTS.DEF"));
    EXPECT_TRUE(fs::exists(home + "/help.hlp"));
    t.keys("F1");
    EXPECT_TRUE(t.shows("THE CONTROL SCREEN")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.hides("THE CONTROL SCREEN"));
    t.keys("Escape");
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 0) << t.screen();
}

std::set<std::string> long_options(const std::string& text) {
    std::set<std::string> found;
    std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

}  // namespace

TEST(InstallE2E, InstalledBinaryAndAMovedOneFindTheirShippedData) {
    TempFolder scratch;
    std::string prefix = scratch.path() + "/prefix";
    shell_output(std::string("cmake --install ") + QUILLON_BUILD_DIR + " --prefix " + prefix + " >/dev/null 2>&1");
    ASSERT_TRUE(fs::exists(prefix + "/bin/quillon"));
    EXPECT_TRUE(fs::exists(prefix + "/share/quillon/machine/DEFAULTS.DEF"));
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/quillon.1.gz"));
    EXPECT_TRUE(fs::exists(prefix + "/share/doc/quillon/README.md.gz"));
    EXPECT_TRUE(fs::exists(prefix + "/share/doc/quillon/examples/limits.conf"));
    EXPECT_EQ(shell_output("readelf -W --sections " + prefix + "/bin/quillon | grep -Ec ' \\.(symtab|debug_info) '"),
              "0\n")
        << "the installed program is stripped";
    expect_seeded_with_help(prefix + "/bin/quillon", scratch.path() + "/home1");

    // the installed tree relocated elsewhere, and a build folder's binary
    // with its machine/ copy moved away from the tree it was built in
    fs::rename(prefix, scratch.path() + "/elsewhere");
    expect_seeded_with_help(scratch.path() + "/elsewhere/bin/quillon", scratch.path() + "/home2");
    fs::create_directories(scratch.path() + "/moved-build");
    fs::copy_file(QUILLON_BINARY, scratch.path() + "/moved-build/quillon");
    fs::copy(std::string(QUILLON_BUILD_DIR) + "/machine", scratch.path() + "/moved-build/machine",
             fs::copy_options::recursive);
    expect_seeded_with_help(scratch.path() + "/moved-build/quillon", scratch.path() + "/home3");
}

TEST(InstallE2E, WithoutShippedDataTheProgramSaysWhereItLookedAndStillStarts) {
    TempFolder scratch;
    fs::copy_file(QUILLON_BINARY, scratch.path() + "/quillon");
    TmuxSession t(scratch.path() + "/quillon", "--home " + scratch.path() + "/home 2>" + scratch.path() + "/err");
    ASSERT_TRUE(t.shows(ready_message)) << t.screen();
    t.keys("Escape");
    t.keys("Enter");
    // without factory settings there is no setup password to save, so the
    // exit tells that SETUP.INI was not written
    ASSERT_TRUE(t.shows("Not Saved")) << t.screen();
    t.keys("Enter");
    EXPECT_NE(t.exit_status(), -1) << t.screen();
    std::string err = TempFolder::read(scratch.path() + "/err");
    EXPECT_NE(err.find("shipped machine data was not found"), std::string::npos) << err;
    EXPECT_NE(err.find(scratch.path() + "/machine"), std::string::npos) << err;
    EXPECT_NE(err.find("share/quillon/machine"), std::string::npos) << err;
}

namespace {

// The pictures README.md shows from beside itself (![...](docs/NAME.png)).
std::vector<std::string> pictures_of_readme() {
    std::string readme = TempFolder::read(std::string(QUILLON_SOURCE_DIR) + "/README.md");
    std::vector<std::string> found;
    std::regex picture(R"(!\[[^\]]*\]\(([^):]+)\))");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), picture); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

}  // namespace

// scripts/test.sh has made the package of this build folder and had lintian
// check it, pedantically, with scripts/check-package.sh; it names it here
// so that the package is not made twice.
const char* checked_package() {
    const char* deb = std::getenv("QUILLON_CHECKED_PACKAGE");
    return deb && *deb && fs::exists(deb) ? deb : nullptr;
}

TEST(InstallE2E, DebianPackageHoldsTheProgramItsDataAndItsLibraries) {
    TempFolder scratch;
    std::string deb;
    if (const char* checked = checked_package()) {
        deb = checked;
    } else {
        std::string out = shell_output(std::string("cpack --config ") + QUILLON_BUILD_DIR +
                                       "/CPackConfig.cmake -G DEB -B " + scratch.path() + " 2>&1");
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            if (entry.path().extension() == ".deb") deb = entry.path().string();
        ASSERT_FALSE(deb.empty()) << out;
    }
    std::string files = shell_output("dpkg-deb -c " + deb);
    for (const char* path : {"./usr/bin/quillon", "./usr/share/quillon/machine/DEFAULTS.DEF",
                             "./usr/share/quillon/machine/help.hlp", "./usr/share/man/man1/quillon.1.gz",
                             "./usr/share/doc/quillon/README.md.gz", "./usr/share/doc/quillon/GCODE.md.gz",
                             "./usr/share/doc/quillon/copyright", "./usr/share/doc/quillon/changelog.gz",
                             "./usr/share/doc/quillon/examples/limits.conf",
                             "./usr/share/lintian/overrides/quillon"})
        EXPECT_NE(files.find(path), std::string::npos) << path << "\n" << files;
    // the documents are the repository's, compressed
    for (const char* document : {"README.md", "docs/GCODE.md"}) {
        const std::string packed = shell_output("dpkg-deb --fsys-tarfile " + deb +
                                                " | tar -xOf - ./usr/share/doc/quillon/" +
                                                fs::path(document).filename().string() + ".gz | gzip -dc");
        EXPECT_EQ(packed, TempFolder::read(std::string(QUILLON_SOURCE_DIR) + "/" + document)) << document;
    }
    const std::vector<std::string> pictures = pictures_of_readme();
    EXPECT_FALSE(pictures.empty());
    for (const std::string& picture : pictures)
        EXPECT_NE(files.find("./usr/share/doc/quillon/" + picture), std::string::npos) << picture << "\n" << files;
    // the changelog's latest entry is the version packaged
    std::string changelog = shell_output("dpkg-deb --fsys-tarfile " + deb +
                                         " | tar -xOf - ./usr/share/doc/quillon/changelog.gz | gzip -dc");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')).find(std::string("quillon (") + QUILLON_VERSION + ")"), 0u)
        << changelog;
    std::string depends = shell_output("dpkg-deb -f " + deb + " Depends");
    for (const char* library : {"libncursesw6", "libsodium23", "libevdev2"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;

    // Debian's own checks, where the machine has them (scripts/test.sh installs
    // lintian) and scripts/check-package.sh has not made them already
    if (checked_package() || shell_output("command -v lintian").empty()) return;
    std::string lintian = shell_output("lintian --pedantic --fail-on error,warning,pedantic " + deb +
                                       " 2>&1; echo lintian-status=$?");
    EXPECT_NE(lintian.find("lintian-status=0"), std::string::npos) << lintian;
    EXPECT_EQ(lintian.find("E: "), std::string::npos) << lintian;
    EXPECT_EQ(lintian.find("W: "), std::string::npos) << lintian;
}

TEST(InstallE2E, ManualPageRendersCleanlyAndListsTheOptionsOfHelp) {
    std::string page = std::string(QUILLON_SOURCE_DIR) + "/docs/quillon.1";
    std::string warnings = shell_output("groff -ww -man -Tutf8 " + page + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "");
    std::string rendered = shell_output("MANWIDTH=80 man -l " + page + " 2>/dev/null");
    std::string help = shell_output(std::string(QUILLON_BINARY) + " --help");
    EXPECT_EQ(long_options(rendered), long_options(help)) << help;
}
