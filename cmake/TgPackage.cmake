# Installing the Linux programs like other software on the system: the
# systemd units, the services' user and state folder, a manual page for each
# program, and the Debian package (cpack -G DEB, see tools/package-deb).
#
# CPack rather than a debian/ folder: the package is made from the install
# rules of this tree, the same ones `cmake --install` runs, out of the tree
# that is built and tested anyway, with no second build and no copy of the
# file list; dpkg-shlibdeps still computes its dependencies.
include(GNUInstallDirs)

set(TG_SYSTEMD_UNIT_DIR "" CACHE STRING
    "Where cmake --install puts the systemd units: absolute, or below the prefix; empty: /lib/systemd/system for the prefix /usr, PREFIX/lib/systemd/system otherwise")
install(CODE "set(TG_UNIT_SOURCES \"${CMAKE_SOURCE_DIR}/centre/tgserver.service.in;${CMAKE_SOURCE_DIR}/smsadmin/tgsms.service.in\")
set(TG_SYSTEMD_UNIT_DIR \"${TG_SYSTEMD_UNIT_DIR}\")
set(TG_UNIT_STAGE \"${CMAKE_BINARY_DIR}/units\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/TgInstallUnits.cmake)

# The user tg500 (group dialout) and /var/lib/tg500, read by systemd at boot
# and by the package's postinst.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/tg500.sysusers
        DESTINATION lib/sysusers.d RENAME tg500.conf)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/tg500.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME tg500.conf)

# The programs' version: the one --version prints.
file(STRINGS ${CMAKE_SOURCE_DIR}/util/version.h TG_VERSION_LINE REGEX "TG_VERSION = \"")
string(REGEX REPLACE ".*TG_VERSION = \"([^\"]+)\".*" "\\1" TG_VERSION "${TG_VERSION_LINE}")

# Sanitizer and fuzz trees make no manual pages and no package.
if(TG_SANITIZE OR TG_FUZZ)
  return()
endif()

# Manual pages made from each program's --help and --version at build time
# (cmake/TgManPage.cmake), so that they say what the program says.
find_program(TG_GZIP gzip REQUIRED)
set(TG_MAN_PROGRAMS
    "tgserver|the SMS centre of the TG 500 GSM gateway, as a daemon"
    "tgclient|command-line client of the TG 500 SMS centre"
    "tgsms|the TG 500 SMS administrator: message stores and transfer"
    "tgcfg|read, edit and write the configuration of a TG 500 GSM gateway"
    "tg500sim|a simulated TG 500 GSM gateway on a pseudo-terminal")
set(TG_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(TG_MAN_PAGES "")
foreach(entry IN LISTS TG_MAN_PROGRAMS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  set(page ${TG_MAN_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TG_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${summary}" -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/TgManPage.cmake
    COMMAND ${TG_GZIP} -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/TgManPage.cmake
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND TG_MAN_PAGES ${page}.gz)
endforeach()
add_custom_target(tg_manpages ALL DEPENDS ${TG_MAN_PAGES})
install(FILES ${TG_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's changelog and copyright files.
set(TG_MAINTAINER "TG 500 suite developers <tg500-developers@users.noreply.github.com>")
string(TIMESTAMP TG_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog
               @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
  COMMAND ${TG_GZIP} -9nkf ${CMAKE_BINARY_DIR}/deb/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog VERBATIM)
add_custom_target(tg_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/deb/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tg500)
set(CPACK_PACKAGE_VERSION ${TG_VERSION})
set(CPACK_PACKAGE_CONTACT "${TG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TG_MAINTAINER}")
# Installed below DESTDIR with the real prefix, so that what the install
# rules fill in (the units' program paths) is the installed path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC software of the TG 500 GSM gateway: SMS centre and tools")
# The long description (CPack puts the summary before it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
The Linux programs of the TG 500 suite: tgserver, the SMS centre that holds
the gateway's serial port, archives received SMS and serves SMS operations
over TCP (a systemd service); tgsms, the SMS administrator with its message
stores, the transfer and a web front-end (a systemd service); tgclient, a
client of the centre; tgcfg, the gateway's configuration; and tg500sim, a
simulated gateway for tests.]=])
# Library dependencies from the programs (dpkg-shlibdeps); the maintainer
# scripts need systemd-sysusers and systemd-tmpfiles.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS systemd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/prerm ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The package made from this tree and tested: lintian, contents, units, and
# an install and removal in a throw-away root.
add_test(NAME package_deb COMMAND ${CMAKE_SOURCE_DIR}/tools/test-deb ${CMAKE_BINARY_DIR})
set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 120 SKIP_RETURN_CODE 77)
