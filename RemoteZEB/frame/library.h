// SPDX-License-Identifier: MIT
// The server includes the board-access library's header only through here.
//
// httplib.h pulls in <arpa/nameser.h>, whose NOERROR macro would rename the library's status code 0; the
// server uses none of the resolver's names, so the macro goes.
#pragma once

#ifdef NOERROR
#undef NOERROR
#endif
#include <zebapi.h>
