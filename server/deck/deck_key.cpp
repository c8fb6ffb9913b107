/*
 * Turns one 128-bit master secret into the separate keys a DeckKey hands out. The master comes
 * from the kernel's random source or from a file's text, which parseDeckKey checks and converts;
 * the constructor then derives a key for each use and does not store the master. Refused key text
 * and the listed file faults end as DeckKeyError, with the file's name put in front by fromFile.
 */
#include "server/deck/deck_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "server/secret_file.h"

namespace zorivel::sayings {

namespace {

constexpr std::size_t kKeyDigits = 32;
// A key file is a line; anything much longer is not one.
constexpr std::size_t kMostFileBytes = 256;

// One SipHash gives 64 bits and a key needs 128, so the same message is hashed twice with a
// different last word, 0 for k0 and 1 for k1. The use string keeps the keys of different uses
// apart.
SipKey derive(SipKey master, std::string_view use) {
    SipHasher first(master);
    first.update(use);
    first.updateWord(0);
    SipHasher second(master);
    second.update(use);
    second.updateWord(1);
    return SipKey{first.finish(), second.finish()};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}


}  // namespace

// These strings take part in the derivation: changing one changes that key, and a server with the
// new string would no longer agree with others that share the master.
DeckKey::DeckKey(SipKey master)
    : signing_(derive(master, "cookie signature")),
      ordering_(derive(master, "deck order")),
      collection_(derive(master, "collection identity")),
      succession_(derive(master, "next deck")) {}

DeckKey DeckKey::random() {
    return DeckKey(randomSipKey());
}

// getrandom may be interrupted or return fewer bytes than asked, so the loop gathers until all 16
// are there.
SipKey randomSipKey() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw DeckKeyError(std::string("cannot make a deck key: getrandom: ") +
                               std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    SipKey key;
    // Folding from the highest index down leaves bytes[0] and bytes[8] lowest in their words, the
    // little-endian reading on any host.
    for (int i = 7; i >= 0; --i) {
        key.k0 = (key.k0 << 8) | bytes[i];
        key.k1 = (key.k1 << 8) | bytes[8 + i];
    }
    return key;
}

DeckKey DeckKey::fromFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::string text;
    try {
        text = readSecretFile(file, kMostFileBytes);
    } catch (const SecretFileError& error) {
        switch (error.fault()) {
        case SecretFileFault::unreadable:
            throw DeckKeyError(name + ": cannot read the deck key: " + error.what());
        case SecretFileFault::notRegular:
            throw DeckKeyError(name + ": not a deck key: not a regular file");
        case SecretFileFault::openToOthers:
            throw DeckKeyError(name +
                               ": the deck key is open to other users; make it private "
                               "(chmod o-rw)");
        case SecretFileFault::tooLong:
            throw DeckKeyError(name + ": not a deck key: far longer than one");
        }
        // Reached only by a fault the switch does not list; the original exception then goes on
        // unchanged.
        throw;
    }
    try {
        return DeckKey(parseDeckKey(text));
    } catch (const DeckKeyError& error) {
        throw DeckKeyError(name + ": " + error.what());
    }
}

SipKey parseDeckKey(std::string_view text) {
    // Removes one line end at most, and a CR only in front of an LF. A second newline stays and is
    // refused below.
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
    }
    std::size_t digits = 0;
    while (digits < text.size() && hexValue(text[digits]) >= 0) {
        ++digits;
    }
    // The count stops at the first character that is not a digit, so 32 digits and a trailing
    // space are reported as "other characters", while 31 digits alone are reported as "31 digits".
    if (digits != text.size() || digits != kKeyDigits) {
        throw DeckKeyError("not a deck key: expected 32 hexadecimal digits on one line, found " +
                           (digits != text.size() ? std::string("other characters")
                                                  : std::to_string(digits) + " digits"));
    }
    // The digits are the key's bytes in order, each byte's high digit first.
    std::uint64_t words[2] = {0, 0};
    for (std::size_t byte = 0; byte < 16; ++byte) {
        const auto value = static_cast<std::uint64_t>(hexValue(text[2 * byte]) * 16 +
                                                      hexValue(text[2 * byte + 1]));
        // Text starting "0123" gives byte 0 = 0x01 and byte 1 = 0x23, so the first word ends in
        // 0x2301.
        words[byte / 8] |= value << (8 * (byte % 8));
    }
    if (words[0] == 0 && words[1] == 0) {
        throw DeckKeyError("not a deck key: all zeros");
    }
    return SipKey{words[0], words[1]};
}

}  // namespace zorivel::sayings
