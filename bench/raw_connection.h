#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorivel::bench {

// The floor a client cannot beat: a blocking socket to 127.0.0.1 that sends
// bytes and receives a known number of them, with no parsing and no copy
// beyond the kernel's into one reused buffer.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void sendAll(std::string_view bytes);
    // Receives exactly n bytes; throws if the server closes first.
    void receiveExactly(std::size_t n);
    // Receives until the server closes; returns the count.
    std::size_t receiveUntilClose();

private:
    static constexpr std::size_t kBuffer = 32'768;
    int fd_ = -1;
    char buffer_[kBuffer];
};

}  // namespace zorivel::bench
