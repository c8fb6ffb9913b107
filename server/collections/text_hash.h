#pragma once

#include <cstdint>
#include <string_view>

namespace zorivel::sayings::collections {

// A plain 64-bit hash of bytes, in four lanes of eight bytes a step that the
// processor runs side by side, the same on every machine: a fraction of a
// cycle a byte, where SipHash's one chain of rounds took a tenth of loading
// the fortune collection. Not a keyed hash: what it tells apart are texts
// that were not made to collide, such as a collection and its next version;
// the seed makes one made for a seed it does not know unlikely to.
std::uint64_t hashText(std::string_view bytes, std::uint64_t seed);

}  // namespace zorivel::sayings::collections
