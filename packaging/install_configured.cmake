# SPDX-License-Identifier: MIT
# Runs at install time: the files that name installed paths are made from the prefix the installation
# really uses (cmake --install --prefix, or CPack's /usr), not the one the build was configured with.
# Set by the install code: ZEB_CONFIGURED (the files to make: zebapi.pc, rzeb.service,
# zeb-metrics.service, rzeb.conf), ZEB_SOURCE_DIR, ZEB_BINARY_DIR, PROJECT_VERSION and the relative (or absolute)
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
zeb_full_path(pcdir "${ZEB_LIBDIR}/pkgconfig")
zeb_full_path(unitdir "${ZEB_UNITDIR}")
zeb_full_path(tmpfilesdir "${ZEB_TMPFILESDIR}")
# Each made file: its template and the folder it goes to. ZEB_CONFIGURED names those this component makes.
set(template_zebapi.pc zebapi.pc.in)
set(folder_zebapi.pc "${pcdir}")
set(template_rzeb.service rzeb.service.in)
set(folder_rzeb.service "${unitdir}")
set(template_zeb-metrics.service systemd/zeb-metrics.service.in)
set(folder_zeb-metrics.service "${unitdir}")
set(template_rzeb.conf rzeb-tmpfiles.conf.in)
set(folder_rzeb.conf "${tmpfilesdir}")
foreach(name ${ZEB_CONFIGURED})
  configure_file("${ZEB_SOURCE_DIR}/${template_${name}}" "${generated}/${name}" @ONLY)
  # file(INSTALL) adds DESTDIR and records the file in the install manifest, as the generated rules do.
  file(INSTALL "${generated}/${name}" DESTINATION "${folder_${name}}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
