# Run by `cmake --install` (and CPack): the systemd units with the installed
# programs' path filled in. TG_UNIT_SOURCES, TG_SYSTEMD_UNIT_DIR and TG_UNIT_STAGE come
# from the install rule; the prefix is the one of this install.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(unit_dir "${TG_SYSTEMD_UNIT_DIR}")
if(unit_dir STREQUAL "")
  # A distribution's package (prefix /usr) has its units where Debian's
  # systemd reads packaged ones; any other prefix keeps them below itself.
  if(prefix STREQUAL "/usr")
    set(unit_dir "/lib/systemd/system")
  else()
    set(unit_dir "${prefix}/lib/systemd/system")
  endif()
elseif(NOT IS_ABSOLUTE "${unit_dir}")
  set(unit_dir "${prefix}/${unit_dir}")
endif()
set(CMAKE_INSTALL_FULL_BINDIR "${prefix}/bin")
# Installs to other places (a package, a test's prefix) may run at once: each
# fills in its units in a folder of its own.
string(MD5 stage "$ENV{DESTDIR}|${prefix}|${unit_dir}")
set(stage "${TG_UNIT_STAGE}/${stage}")
foreach(source IN LISTS TG_UNIT_SOURCES)
  get_filename_component(name "${source}" NAME_WLE)
  configure_file("${source}" "${stage}/${name}" @ONLY)
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ FILES "${stage}/${name}")
endforeach()
