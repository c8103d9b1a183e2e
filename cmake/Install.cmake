# Where cmake --install and the Debian package put the programs, the core library and the
# modules of varlune-cli (a private folder, found through the binaries' run path), the
# desktop entry, the icon and the event log type.
include(GNUInstallDirs)

install(TARGETS varlune varlune-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(VARLUNE_MODULES GLOBAL PROPERTY VARLUNE_MODULES)
install(TARGETS varlune_core ${VARLUNE_MODULES} LIBRARY DESTINATION ${VARLUNE_MODULE_DIR})
# The headless logger as a service: an example to copy to /etc/systemd/system.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/systemd/varlune-log.service DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varlune/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varlune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varlune-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME varlune.xml)
install(DIRECTORY ${PROJECT_BINARY_DIR}/src/resources/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varlune)
set(CPACK_PACKAGE_VENDOR "${VARLUNE_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VARLUNE_DESCRIPTION}: viewer, batch printing and live logger")
set(CPACK_PACKAGE_DESCRIPTION "Brenmoor Varlune reads the event logs of a fish counter: every event with\n\
its trace, counts of fish, events and dummies, printing one graph or many on a page,\n\
trace export, and varlune-cli for scripted work.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brenmoor Varlune team <varlune@brenmoor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The Qt and C++ run-time libraries, found from the programs by dpkg-shlibdeps; the
# fonts are metric twins of the ones the window layouts name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# Printing needs a CUPS printer; without one, print jobs are written to PDF files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf")
include(CPack)
