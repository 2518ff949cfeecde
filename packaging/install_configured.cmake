# SPDX-License-Identifier: MIT
# Runs at install time: the files that name installed paths are made from the prefix the installation
# really uses (cmake --install --prefix, or CPack's /usr), not the one the build was configured with.
# Set by the install code: ZEB_SOURCE_DIR, ZEB_BINARY_DIR, PROJECT_VERSION and the relative (or absolute)
# directories ZEB_LIBDIR, ZEB_INCLUDEDIR, ZEB_BINDIR, ZEB_SBINDIR, ZEB_DOCROOT, ZEB_UNITDIR, ZEB_TMPFILESDIR.

function(zeb_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# pkg-config paths relative to ${prefix} where they are, so that PKG_CONFIG_SYSROOT_DIR and
# --define-prefix work on the file.
function(zeb_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

set(ZEB_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
zeb_pc_path(ZEB_PC_LIBDIR "${ZEB_LIBDIR}")
zeb_pc_path(ZEB_PC_INCLUDEDIR "${ZEB_INCLUDEDIR}")
zeb_full_path(ZEB_FULL_BINDIR "${ZEB_BINDIR}")
zeb_full_path(ZEB_FULL_SBINDIR "${ZEB_SBINDIR}")
zeb_full_path(ZEB_FULL_DOCROOT "${ZEB_DOCROOT}")

# One folder per destination: a staging installation and a package may be made at the same time.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(generated "${ZEB_BINARY_DIR}/installed/${destination}")
configure_file("${ZEB_SOURCE_DIR}/zebapi.pc.in" "${generated}/zebapi.pc" @ONLY)
configure_file("${ZEB_SOURCE_DIR}/rzeb.service.in" "${generated}/rzeb.service" @ONLY)
configure_file("${ZEB_SOURCE_DIR}/systemd/zeb-metrics.service.in" "${generated}/zeb-metrics.service" @ONLY)
configure_file("${ZEB_SOURCE_DIR}/rzeb-tmpfiles.conf.in" "${generated}/rzeb.conf" @ONLY)

zeb_full_path(pcdir "${ZEB_LIBDIR}/pkgconfig")
zeb_full_path(unitdir "${ZEB_UNITDIR}")
zeb_full_path(tmpfilesdir "${ZEB_TMPFILESDIR}")
# file(INSTALL) adds DESTDIR and records the files in the install manifest, as the generated rules do.
file(INSTALL "${generated}/zebapi.pc" DESTINATION "${pcdir}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${generated}/rzeb.service" "${generated}/zeb-metrics.service" DESTINATION "${unitdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${generated}/rzeb.conf" DESTINATION "${tmpfilesdir}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
