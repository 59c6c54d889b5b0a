#include <sodium.h>

#include <cstring>

#include "setup/setup.h"

namespace {

// Older files keep the word itself: at most 9 characters, as the field was
// 10 characters wide.
constexpr size_t plain_word_limit = 9;

// Both words zero-padded to one width, so that the comparison takes the
// same time whatever the lengths and wherever they first differ.
constexpr size_t padded_width = 16;

bool sodium_ready() { return sodium_init() >= 0; }

bool printable_word(const char* word) {
    if (!*word) return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(word); *c; ++c)
        if (*c < 0x21 || *c > 0x7E) return false;
    return true;
}

bool plain_words_equal(const char* stored, const char* entry) {
    char a[padded_width] = {};
    char b[padded_width] = {};
    std::strncpy(a, stored, padded_width - 1);
    std::strncpy(b, entry, padded_width - 1);
    return sodium_memcmp(a, b, padded_width) == 0;
}

}  // namespace

bool password_is_none(const char* stored) { return std::strcmp(stored, "none") == 0; }

bool password_is_digest(const char* stored) {
    return std::strncmp(stored, crypto_pwhash_STRPREFIX, std::strlen(crypto_pwhash_STRPREFIX)) == 0;
}

bool password_word_valid(const char* word) {
    if (!printable_word(word)) return false;
    const size_t length = std::strlen(word);
    if (!password_is_digest(word)) return length <= plain_word_limit;
    // a digest libsodium cannot read would lock the setup menu for good
    return length < crypto_pwhash_STRBYTES && sodium_ready() &&
           crypto_pwhash_str_needs_rehash(word, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool password_matches(const char* stored, const char* entry) {
    if (!password_is_digest(stored)) return plain_words_equal(stored, entry);
    return sodium_ready() && crypto_pwhash_str_verify(stored, entry, std::strlen(entry)) == 0;
}

bool seal_password(char* stored, size_t size) {
    // the lock of records without a password is a mark, not a word
    if (password_is_none(stored) || password_is_digest(stored) || std::strcmp(stored, locked_password) == 0)
        return true;
    char digest[crypto_pwhash_STRBYTES];
    if (size < sizeof digest || !sodium_ready() ||
        crypto_pwhash_str(digest, stored, std::strlen(stored), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    std::memcpy(stored, digest, sizeof digest);
    sodium_memzero(digest, sizeof digest);
    return true;
}
