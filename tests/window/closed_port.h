#pragma once

#include <string>

// An address on the loopback interface where nothing listens, so a request
// to it is refused at once.
std::string closedPortUrl();
