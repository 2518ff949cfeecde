// SPDX-License-Identifier: MIT
// The documentation folder, served at "/" (the OpenAPI description, its pages, a Swagger UI build).
//
// Served by a route registered after every API route rather than by the HTTP library's mount, which
// looks for a file before any route runs: every API request would pay a failed file-system lookup.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace rzeb {

// Registers the folder's files at "/" ("/" and ".../" give index.html); false when the folder is not a
// directory. Call after the API routes: the first matching route runs.
bool register_documents(httplib::Server& server, const std::string& folder);

}  // namespace rzeb
