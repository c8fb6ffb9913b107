#pragma once

#include <string>
#include <vector>

#include "server/deck/deck_key.h"
#include "server/sayings_collection.h"

namespace zorivel::sayings {

// Serves the collection at /saying/ until SIGINT or SIGTERM arrives, then
// stops cleanly, dealing each client's sayings from its deck under the key.
// Prints the listening line on stdout once the socket is bound, and errors
// on stderr. Returns the process's exit status.
int runSayingsServer(const std::string& host, int port, std::vector<SayingEntry> collection,
                     const DeckKey& deckKey);

}  // namespace zorivel::sayings
