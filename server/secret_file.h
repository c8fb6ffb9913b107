#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zorivel::sayings {

// Why a secret file was not taken; each reader words its own message.
enum class SecretFileFault { unreadable, notRegular, openToOthers, tooLong };

class SecretFileError : public std::runtime_error {
public:
    SecretFileError(SecretFileFault fault, const std::string& detail)
        : std::runtime_error(detail), fault_(fault) {}
    SecretFileFault fault() const { return fault_; }

private:
    SecretFileFault fault_;
};

// Reads a file that holds a secret (the deck key, a TLS key) through the one
// descriptor whose status was checked, so the file checked is the file read.
// Refuses what is not a regular file, a file other users may read or write
// (its group may: Debian's ssl-cert group shares keys that way) and a file
// longer than mostBytes. An unreadable file's error says why, as strerror.
std::string readSecretFile(const std::filesystem::path& file, std::size_t mostBytes);

}  // namespace zorivel::sayings
