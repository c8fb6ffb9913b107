#pragma once

#include <cstdint>

namespace zorivel::http {

// Which direction of transfer a work notification counts.
enum class TWorkMode { wmRead, wmWrite };

}  // namespace zorivel::http
