#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "server/deck/siphash.h"

namespace zorivel::sayings {

// A key that cannot be used; the message says why, naming the file.
class DeckKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret that deck cookies are signed and shuffled with. Servers given
// the same key accept each other's cookies and deal the same orders, so a
// client may be sent to any of them.
class DeckKey {
public:
    explicit DeckKey(SipKey master);

    // A fresh key from the kernel's random source, for a server on its own.
    static DeckKey random();

    // A key shared between servers: a file holding 32 hexadecimal digits
    // (the key's 16 bytes), optionally followed by a line end. The file must
    // be a regular file that other users can neither read nor write.
    static DeckKey fromFile(const std::filesystem::path& file);

    // Separate keys for separate uses, drawn from the one secret.
    SipKey signing() const { return signing_; }
    SipKey ordering() const { return ordering_; }
    SipKey collection() const { return collection_; }
    SipKey succession() const { return succession_; }

private:
    SipKey signing_;
    SipKey ordering_;
    SipKey collection_;
    SipKey succession_;
};

// The key written as in a key file; throws DeckKeyError with the reason.
SipKey parseDeckKey(std::string_view text);

// 16 bytes from the kernel's random source (getrandom); throws DeckKeyError
// if there are none.
SipKey randomSipKey();

}  // namespace zorivel::sayings
