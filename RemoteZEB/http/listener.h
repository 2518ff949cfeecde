// SPDX-License-Identifier: MIT
// The server's listening socket.
//
// The HTTP library lets every listening socket share its port (SO_REUSEPORT), so a second server started
// on a port already served starts as well and the kernel splits the clients between the two. Here the
// port belongs to one server: a taken port fails the start.
#pragma once

#include <string>

#include "util/unique_fd.h"

namespace rzeb {

// A socket listening on the address (numeric, or a name the resolver knows) and port, with the kernel's
// largest queue of connections not yet accepted. Empty when nothing can listen there; error says why.
UniqueFd open_listener(const std::string& address, int port, std::string* error = nullptr);

// Raises the process's limit of open descriptors to its hard limit, and returns the limit then in force.
size_t raise_open_file_limit();

// The ceiling of open connections for a process that may open this many descriptors: what is left after
// the server's own files, less a margin in which connections beyond the ceiling are still accepted to
// be answered 503; never above most (the memory the connections may take), and never so low that the
// workers cannot all be busy while idle connections wait to be closed to make room.
size_t connection_ceiling(size_t descriptors, size_t most, size_t workers);

}  // namespace rzeb
