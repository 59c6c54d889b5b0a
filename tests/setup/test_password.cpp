// The setup password at rest: digests, old plain words, "none", and what
// the configuration reader takes on line 96.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"

namespace {

// Seals the word in a zeroed soft_setup's password field and returns what is stored; the check
// fails the test if sealing reports no room.
std::string digest_of(const char* word) {
    soft_setup s{};
    std::strcpy(s.password, word);
    EXPECT_TRUE(seal_password(s.password, sizeof s.password));
    return s.password;
}

TEST(Password, SealingMakesADigestThatOnlyTheWordMatches) {
    const std::string digest = digest_of("Tamarind");
    EXPECT_TRUE(password_is_digest(digest.c_str()));
    // The digest must not contain the word in the clear.
    EXPECT_EQ(digest.find("Tamarind"), std::string::npos);
    EXPECT_TRUE(password_word_valid(digest.c_str()));
    // Only the exact word matches: a change of case, one letter more or less, the empty word and
    // 'none' all fail.
    EXPECT_TRUE(password_matches(digest.c_str(), "Tamarind"));
    for (const char* wrong : {"tamarind", "Tamarin", "Tamarind1", "", "none"})
        EXPECT_FALSE(password_matches(digest.c_str(), wrong)) << wrong;
    // Sealing the same word twice gives different digests.
    EXPECT_NE(digest_of("Tamarind"), digest) << "every digest has its own salt";
}

TEST(Password, NoneAndDigestsStayAsTheyAre) {
    // 'none' stays as it is, and sealing a digest again returns it unchanged.
    EXPECT_EQ(digest_of("none"), "none");
    const std::string digest = digest_of("abc");
    EXPECT_EQ(digest_of(digest.c_str()), digest);
    char narrow[10] = "abc";
    // A 10-byte field cannot hold a digest, so sealing fails and leaves the plain word in place.
    EXPECT_FALSE(seal_password(narrow, sizeof narrow)) << "no room for a digest";
    EXPECT_STREQ(narrow, "abc");
}

TEST(Password, OldPlainWordsCompareExactly) {
    struct compare_case {
        const char* stored;
        const char* entry;
        bool matches;
    };
    // Stored words that are not digests compare byte for byte; '123456789' against '12345678'
    // shows that a prefix does not match.
    const compare_case cases[] = {
        {"tamarind", "tamarind", true}, {"tamarind", "TAMARIND", false}, {"tamarind", "tamarin", false},
        {"tamarind", "tamarinds", false}, {"tamarind", "", false},        {"a", "a", true},
        {"123456789", "12345678", false},
    };
    for (const compare_case& c : cases)
        EXPECT_EQ(password_matches(c.stored, c.entry), c.matches) << c.stored << " / " << c.entry;
}

TEST(Password, FileWordsThatCanBeUsed) {
    const std::string digest = digest_of("x");
    struct word_case {
        std::string word;
        bool valid;
    };
    // A file word is usable as 'none', as a plain word of up to nine characters, or as a whole
    // digest; a cut or invented digest, a control character and the empty word are not.
    const word_case cases[] = {
        {"tamarind", true},
        {"none", true},
        {"123456789", true},
        {"0123456789", false},  // longer than the old field
        {digest, true},
        {digest.substr(0, 40), false},       // a cut digest
        {"$argon2id$nonsense", false},
        {std::string("ab\x01" "c"), false},  // a control character
        {"", false},
    };
    for (const word_case& c : cases) EXPECT_EQ(password_word_valid(c.word.c_str()), c.valid) << c.word;
}

// Line 96 of a configuration: a digest loads; the words the reader always
// refused are still refused, and then the whole file is.
TEST(Password, ConfigurationReaderTakesDigestsOnLine96) {
    TempFolder folder;
    const std::string digest = digest_of("mill");
    // Starts from the shipped DEFAULTS.DEF and puts each word on its 96th line, index 95.
    const auto factory = lines_of(TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/DEFAULTS.DEF"));
    auto with_password = [&](const std::string& word) {
        auto lines = factory;
        lines[95] = word;
        return join(lines, lines.size());
    };
    struct line_case {
        std::string word;
        const char* loaded;  // null: the file is refused
    };
    const line_case cases[] = {
        {digest, digest.c_str()},
        {"tamarind", "tamarind"},
        {"none", "none"},
        {"0123456789", nullptr},
        {std::string(200, 'a'), nullptr},
        {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", nullptr},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.word);
        TempFolder::write("SETUP.INI", with_password(c.word));
        Records r;
        // Port 956 and the password 'before' show whether the file was taken: a loaded file sets
        // the port to the file's 888, and a refused file changes neither.
        r.h.port = 956;
        std::strcpy(r.s.password, "before");
        load_setup(&r.h, &r.s, "SETUP.INI");
        EXPECT_STREQ(r.s.password, c.loaded ? c.loaded : "before");
        EXPECT_EQ(r.h.port, c.loaded ? 888 : 956);
    }
    Records r;
    std::strcpy(r.s.password, digest.c_str());
    // Saving writes the digest back on the same line, unchanged.
    ASSERT_TRUE(save_setup(&r.h, &r.s, "SETUP.INI"));
    EXPECT_EQ(lines_of(TempFolder::read("SETUP.INI"))[95], digest);
}

}  // namespace
