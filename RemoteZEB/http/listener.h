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

// Raises the process's limit of open descriptors to at least wanted when the hard limit allows, and
// returns the limit then in force.
size_t raise_open_file_limit(size_t wanted);

}  // namespace rzeb
