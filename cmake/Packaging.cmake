# Two Debian packages, made by `cpack -G DEB`:
# - corvex-firmware-installer: the installers (the build's own `tallow` and
#   one per port type) and tallowctl, with their manual pages, the desktop
#   entry, icon and AppStream metadata, bash completion for tallowctl, and the
#   udev rule that lets the user open a real USB printer, and the Ansible
#   collection corvex.printers as a tarball for ansible-galaxy;
# - corvex-printer-sim: printer-sim and its manual page. It is a developer's
#   tool (it plays a printer, it binds the printer's ports): someone who only
#   updates printers has no use for it on their machine.
# Each carries the copyright and changelog Debian asks for. Test programs, the
# test-seam builds, benchmarks and fuzzers stay out: only what is named here
# is installed.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

set(TALLOW_PACKAGE_NAME corvex-firmware-installer)
set(TALLOW_SIM_PACKAGE_NAME corvex-printer-sim)
# What is not put in the simulator's package below goes to the installer's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME installer)
set(TALLOW_APP_ID com.corvex.tallow)
set(TALLOW_MAINTAINER "Tallow Developers <dev@tallow.invalid>")
set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

# Debian's file modes whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- the release: the changelog's latest entry ---------------------------------
# Its version's Debian revision becomes the package's; its date dates the
# manual pages and the AppStream release, so a rebuild writes the same bytes.
file(STRINGS ${_pkg_src}/debian/changelog _pkg_heads REGEX "^${TALLOW_PACKAGE_NAME} \\(")
file(STRINGS ${_pkg_src}/debian/changelog _pkg_trailers REGEX "^ -- ")
list(GET _pkg_heads 0 _pkg_head)
list(GET _pkg_trailers 0 _pkg_trailer)
if(NOT _pkg_head MATCHES "\\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: no upstream-revision version in: ${_pkg_head}")
endif()
set(_pkg_upstream ${CMAKE_MATCH_1})
set(TALLOW_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT _pkg_upstream STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/debian/changelog's latest entry is ${_pkg_upstream}, the project is "
                  "${PROJECT_VERSION}: add a changelog entry for it")
endif()
string(REGEX REPLACE "^ -- .*>  " "" _pkg_date "${_pkg_trailer}")
execute_process(COMMAND date -u -d "${_pkg_date}" +%s
                OUTPUT_VARIABLE TALLOW_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _pkg_date_result)
execute_process(COMMAND date -u -d "${_pkg_date}" +%F
                OUTPUT_VARIABLE TALLOW_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _pkg_date_result EQUAL 0)
  message(FATAL_ERROR "packaging/debian/changelog: unreadable date: ${_pkg_date}")
endif()

# --- programs -------------------------------------------------------------------
get_property(_pkg_installers GLOBAL PROPERTY TALLOW_INSTALLERS)
install(TARGETS ${_pkg_installers} tallowctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT installer)
install(TARGETS printer-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
# Bound at start-up with read-only relocations, as Debian links its programs.
foreach(_program ${_pkg_installers} tallowctl printer-sim)
  target_link_options(${_program} PRIVATE LINKER:-z,relro,-z,now)
endforeach()
# A stripped install also drops the compilers' version notes, as Debian's strip
# does. Each package is installed on its own, so each strips its own programs.
function(_pkg_drop_version_notes component)
  set(_names)
  foreach(_program ${ARGN})
    list(APPEND _names $<TARGET_FILE_NAME:${_program}>)
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(_name ${_names})
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_name}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT ${component})
endfunction()
_pkg_drop_version_notes(installer ${_pkg_installers} tallowctl)
_pkg_drop_version_notes(simulator printer-sim)

# --- manual pages -----------------------------------------------------------------
tallow_add_man_pages(tallow_man_pages
  SOURCES ${_pkg_src}/man/tallow.1.scd.in ${_pkg_src}/man/tallowctl.1.scd.in ${_pkg_src}/man/printer-sim.1.scd.in
  EPOCH ${TALLOW_RELEASE_EPOCH})
foreach(_page ${TALLOW_MAN_PAGES})
  if(_page MATCHES "/printer-sim\\.1\\.gz$")
    install(FILES ${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT simulator)
  else()
    install(FILES ${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT installer)
  endif()
endforeach()
# The per-port-type installers share tallow(1), which names them all.
set(_pkg_man_links)
foreach(_installer ${_pkg_installers})
  if(NOT _installer STREQUAL "tallow")
    file(CREATE_LINK tallow.1.gz ${CMAKE_BINARY_DIR}/man/${_installer}.1.gz SYMBOLIC)
    list(APPEND _pkg_man_links ${CMAKE_BINARY_DIR}/man/${_installer}.1.gz)
  endif()
endforeach()
install(FILES ${_pkg_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- desktop entry, icon, AppStream metadata ------------------------------------------
install(FILES ${_pkg_src}/${TALLOW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_pkg_src}/${TALLOW_APP_ID}.metainfo.xml.in ${_pkg_out}/${TALLOW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg_out}/${TALLOW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The window's own icon (resource 128, drawn by assetgen) at each of its sizes.
set(_pkg_icon_sizes 16 32 48)
set(_pkg_icon_ico ${PROJECT_BINARY_DIR}/resources/assets/icon128.ico)
set(_pkg_icons)
foreach(_size ${_pkg_icon_sizes})
  list(APPEND _pkg_icons ${_pkg_out}/icons/${_size}.png)
endforeach()
add_custom_command(OUTPUT ${_pkg_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons
  COMMAND iconpng ${_pkg_icon_ico} ${_pkg_out}/icons
  DEPENDS iconpng tallow_assets ${_pkg_icon_ico}
  COMMENT "Writing the desktop icon"
  VERBATIM)
add_custom_target(tallow_desktop_icons ALL DEPENDS ${_pkg_icons})
foreach(_size ${_pkg_icon_sizes})
  install(FILES ${_pkg_out}/icons/${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${TALLOW_APP_ID}.png)
endforeach()

# --- shell completion ---------------------------------------------------------------
# The port types come from the program's table, as the configure check reads them.
list(JOIN TALLOW_KNOWN_PORT_TYPES " " TALLOW_PORT_TYPE_WORDS)
configure_file(${_pkg_src}/completion/tallowctl.in ${_pkg_out}/completion/tallowctl @ONLY)
install(FILES ${_pkg_out}/completion/tallowctl DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# --- udev rule ------------------------------------------------------------------------
# Without it only root may claim a real USB printer (docs/real-usb.md).
install(FILES ${_pkg_src}/udev/70-corvex-kx70.rules DESTINATION lib/udev/rules.d)

# --- the Ansible collection -------------------------------------------------------------
# Its tarball, for `ansible-galaxy collection install` (docs/ansible.md); none
# when the build machine had no ansible-galaxy.
if(TALLOW_ANSIBLE_COLLECTION_TARBALL)
  install(FILES ${TALLOW_ANSIBLE_COLLECTION_TARBALL} DESTINATION ${CMAKE_INSTALL_DATADIR}/tallow/ansible)
endif()

# --- copyright and changelog ------------------------------------------------------------
set(_pkg_doc ${CMAKE_INSTALL_DATADIR}/doc/${TALLOW_PACKAGE_NAME})
add_custom_command(OUTPUT ${_pkg_out}/changelog.Debian.gz
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip ${_pkg_src}/debian/changelog ${_pkg_out}/changelog.Debian.gz
  DEPENDS ${_pkg_src}/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tallow_debian_changelog ALL DEPENDS ${_pkg_out}/changelog.Debian.gz)
install(FILES ${_pkg_src}/debian/copyright ${_pkg_out}/changelog.Debian.gz DESTINATION ${_pkg_doc})
install(FILES ${_pkg_src}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${TALLOW_PACKAGE_NAME})
set(_pkg_sim_doc ${CMAKE_INSTALL_DATADIR}/doc/${TALLOW_SIM_PACKAGE_NAME})
install(FILES ${_pkg_src}/debian/copyright ${_pkg_out}/changelog.Debian.gz DESTINATION ${_pkg_sim_doc}
        COMPONENT simulator)
# The overrides name their package on each line.
set(_pkg_sim_overrides ${_pkg_out}/lintian-overrides-simulator)
file(READ ${_pkg_src}/debian/lintian-overrides _pkg_overrides)
string(REPLACE "${TALLOW_PACKAGE_NAME}:" "${TALLOW_SIM_PACKAGE_NAME}:" _pkg_overrides "${_pkg_overrides}")
file(WRITE ${_pkg_sim_overrides} "${_pkg_overrides}")
install(FILES ${_pkg_sim_overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${TALLOW_SIM_PACKAGE_NAME} COMPONENT simulator)

# --- CPack --------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TALLOW_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Corvex Corporation")
set(CPACK_PACKAGE_CONTACT "${TALLOW_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's first description line is its synopsis. No package-wide
# summary is set: CPack would put it before each package's own lines.
set(_pkg_summary "firmware installer for Corvex ${TALLOW_MODEL_NAMES} printers")
set(CPACK_PACKAGE_DESCRIPTION "\
The Corvex Firmware Installer checks a printer of the ${TALLOW_SERIES_NAME}
(${TALLOW_MODEL_NAMES}) and installs the firmware ${TALLOW_FIRMWARE_VERSION} that it carries,
over the network (LPR and two TCP protocols) or over USB, directly or through
the printer's controller library and the print spooler. Its exit code tells
scripts how the update went.

This package holds the installer's window: tallow, and tallow-ethernet1 to
tallow-ethernet4, tallow-usb and tallow-dll_usb, which differ only in the
connection they use. tallowctl runs the same check and update from a shell,
with an optional JSON report. The simulated printer for trying them without
hardware is in the package ${TALLOW_SIM_PACKAGE_NAME}.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL installer simulator)
set(CPACK_DEBIAN_INSTALLER_PACKAGE_NAME ${TALLOW_PACKAGE_NAME})
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME ${TALLOW_SIM_PACKAGE_NAME})
set(CPACK_DEBIAN_INSTALLER_DESCRIPTION "${_pkg_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated Corvex ${TALLOW_MODEL_NAMES} printer for testing firmware installs
printer-sim plays a Corvex printer of the ${TALLOW_SERIES_NAME} (${TALLOW_MODEL_NAMES})
on every connection the firmware installer uses: SNMP, LPR and the in-house
TCP ports on a loopback address of its own, or USB and the print spooler
through a host folder. Fault modes (silence, refusals, stalls, a failing
install) let developers and administrators try the installer and tallowctl
without hardware. It is a developer's tool; printers are updated with the
package ${TALLOW_PACKAGE_NAME}.")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
# The programs load libcups when they first talk to CUPS, so dpkg-shlibdeps,
# which reads what they are linked with, cannot see it.
set(CPACK_DEBIAN_INSTALLER_PACKAGE_DEPENDS "libcups2")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLOW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALLOW_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# --- the package's test -------------------------------------------------------------
add_test(NAME package.deb
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/package_test.sh
          ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package-test)
set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 180 PROCESSORS ${TALLOW_TEST_CORE_SLOTS})
