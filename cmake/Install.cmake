# Where cmake --install and the Debian package put the programs (varlune-genlog too), the core library and the
# modules of varlune-cli (a private folder, found through the binaries' run path), the
# desktop entry, the icon and the event log type.
include(GNUInstallDirs)

install(TARGETS varlune varlune-cli varlune-genlog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(VARLUNE_MODULES GLOBAL PROPERTY VARLUNE_MODULES)
install(TARGETS varlune_core ${VARLUNE_MODULES} LIBRARY DESTINATION ${VARLUNE_MODULE_DIR})
# The headless logger as a service: an example to copy to /etc/systemd/system.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/systemd/varlune-log.service DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varlune/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varlune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varlune-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME varlune.xml)
install(DIRECTORY ${PROJECT_BINARY_DIR}/src/resources/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The Debian package's copyright file (machine-readable) and changelog, whose newest entry
# names the package's version.
set(VARLUNE_DEB_RELEASE 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^varlune \\(${PROJECT_VERSION}-${VARLUNE_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not ${PROJECT_VERSION}-${VARLUNE_DEB_RELEASE}")
endif()
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(varlune_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varlune)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME varlune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varlune)
set(CPACK_PACKAGE_VENDOR "${VARLUNE_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARLUNE_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VARLUNE_DESCRIPTION}: viewer, batch printing and live logger")
set(CPACK_PACKAGE_DESCRIPTION "Brenmoor Varlune reads the event logs of a fish counter: every event\n\
with its trace, counts of fish, events and dummies, printing one graph or many\n\
on a page, trace export, and varlune-cli for scripted work.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brenmoor Varlune team <varlune@brenmoor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The Qt and C++ run-time libraries, found from the programs by dpkg-shlibdeps; the
# fonts are metric twins of the ones the window layouts name. The Qt SQL drivers are
# plugins, which dpkg-shlibdeps does not see: SQLite for the default catalog, PostgreSQL
# for a team's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
# Printing needs a CUPS printer; without one, print jobs are written to PDF files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf")
# Stripped programs and modules; their debug symbols go into varlune-dbgsym (a .ddeb
# beside the package), found by build ID.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The package calls no ldconfig: its shared objects are private (packaging/cpack).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
include(CPack)
