# Installation and the Debian package.
#
#   cmake --install build --prefix /opt/ferrolin     the program in /opt/ferrolin/bin
#   (cd build && cpack -G DEB)                       ferrolin_<version>_<arch>.deb, for /usr
#
# The program and every tool in tools/ whose target is named like its folder go to bin;
# the help file goes to share/ferrolin, where the installed program finds it
# (../share/ferrolin from its bin folder); the manual pages to share/man/man1; the README
# and the example units of a nightly backup to share/doc/ferrolin.
install(TARGETS ferrolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/src/FERRHELP.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/ferrolin)
install(FILES ${CMAKE_SOURCE_DIR}/doc/ferrolin.1 ${CMAKE_SOURCE_DIR}/doc/ferrolin-files.1
              ${CMAKE_SOURCE_DIR}/doc/ferrolin-sync.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/examples/ferrolin-backup.service
              ${CMAKE_SOURCE_DIR}/doc/examples/ferrolin-backup.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The package is made from an optimised build only: a sanitizer build's programs are no
# program for a shop.
if(FERROLIN_SANITIZE)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ferrolin maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repair orders and parts inventory for an automotive repair shop")
set(CPACK_PACKAGE_DESCRIPTION
    "A text-mode system for the service desk and the parts counter of a repair shop, on an\n\
80 x 25 terminal screen: repair orders with parts, labor and taxes, printed mechanics\n\
orders and customer bills, the parts inventory, counter sales with receipts, a reorder\n\
list and stock alerts. The ferrolin-files tool checks, rebuilds, backs up and restores\n\
the data files.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link, found by dpkg-shlibdeps; the font of the PDF printers
# is opened by name, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
