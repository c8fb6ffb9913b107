#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "retrieval/http/url.h"

namespace zorivel::app {

// A configuration file that cannot be used; the message names the file and,
// for a bad line, its number ("FILE:LINE: ...").
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a variable of the environment; nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;

// The places of zorivel/zorivel.conf, the most important first, by the XDG
// base directories: $XDG_CONFIG_HOME (default ~/.config), then each of
// $XDG_CONFIG_DIRS (default /etc/xdg). Relative directories are ignored, as
// the XDG rules say.
std::vector<std::string> configFiles(const Environment& environment);

// The sayings address set by url= in the first of those files that sets it,
// or nothing. Files that do not exist are passed over; one that cannot be
// read or holds a bad line throws ConfigError.
std::optional<http::Url> configuredSayingsUrl(const Environment& environment);

// The same for one file's text, named `file` in the messages.
std::optional<http::Url> readConfig(const std::string& file, std::string_view text);

}  // namespace zorivel::app
