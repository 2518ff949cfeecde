# SPDX-License-Identifier: MIT
# Sourced by the scripts in scripts/: how every build folder is configured, so that the test stages, the
# package and the demo build alike.
jobs=$(nproc 2>/dev/null || echo 2)

# zeb_configure <source> <build-dir> [cmake arguments...]: a Ninja build folder. A folder another generator
# made cannot be reconfigured for Ninja, so it starts anew.
zeb_configure() {
  local source=$1 build=$2
  shift 2
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
    echo "== $build was configured for another generator: starting it anew"
    rm -rf "$build"
  fi
  cmake -S "$source" -B "$build" -G Ninja "$@" >/dev/null
}

# zeb_configure_release <source> <build-dir> [cmake arguments...]: the configuration that ships, as a Debian
# package build makes it: dpkg-buildflags' flags with every hardening feature, installed under /usr, and
# every warning in the library, the server and the tools an error.
zeb_configure_release() {
  local source=$1 build=$2
  shift 2
  local cppflags cflags cxxflags ldflags
  cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  cflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  zeb_configure "$source" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DZEB_WERROR=ON -DCMAKE_C_FLAGS="$cppflags $cflags" -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@"
}

# Sanitizer and fuzz builds: -O1, as the sanitizers recommend, and line tables only, which is all their
# reports need; full debug information at -O2 doubles these builds' time.
zeb_instrumented_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
