#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zorivel::sayings {

// Watches the bytes the HTTP library receives on its connections for the
// framing faults HeadFraming spots, and answers those connections 400 and
// closes them. The library reads its sockets with recv(2); the server's
// executable defines recv (server/recv_guard.cpp), which reads and then
// passes what it read through receivedOn.

// Sizes the table of connections; call once before the library starts.
void prepareHeadGuard(std::size_t maxDescriptor);
// A connection of the library's starts or ends on this descriptor.
void watchHeads(int fd);
void unwatchHeads(int fd);

// Given the result of a recv on fd; returns what the library is to see:
// the same, or 0 (the client closed) once the bytes break the framing, in
// which case the client has been answered 400.
ssize_t receivedOn(int fd, const void* bytes, ssize_t received);

// Reads and drops what has arrived on fd, up to 64 KiB, without waiting and
// past the guard: bytes left unread when a socket is closed make the close
// a reset, which can destroy an answer before the client reads it.
void drainReceived(int fd);

}  // namespace zorivel::sayings
