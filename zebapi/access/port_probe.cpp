// SPDX-License-Identifier: MIT
// The port-access probe for a diagnosis (zebtool doctor): the very call of the driver bring-up, so the
// answer is the library's own and not a guess from capability bits, which miss a seccomp filter, a
// kernel without iopl or a locked-down kernel.
#include "access/platform.h"
#include "access/primitives.h"
#include "zebapi.h"

extern "C" {

ZEB_EXPORT int32_t ZEB_API_ProbePortAccess(void) {
  if (zeb::driver_state().brought_up) return NOERROR;
  zeb::Platform& p = zeb::platform();
  const int32_t status = p.open();
  if (status == NOERROR) p.close();
  return status;
}

}  // extern "C"
