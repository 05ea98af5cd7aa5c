# Installing, the Debian package and the portable archive. Only the shipped executable is ever
# installed or packed; the automation build and the build-time tools stay in the build folder.
#   cmake --install build --prefix <dir>     bin/, share/applications, share/icons, share/metainfo
#   cpack -G DEB (in the build folder)       ledgerwick_<version>_amd64.deb
#   cmake --build build --target portable    ledgerwick-<version>-linux-x86_64.tar.gz

include(GNUInstallDirs)
# Packing builds nothing itself: scripts/package builds the executable, icons and docs first,
# so the tests and benchmarks are not built again for a package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(LW_APP_ID app.ledgerwick.Ledgerwick)
configure_file(src/app/${LW_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${LW_APP_ID}.metainfo.xml @ONLY)

install(TARGETS ledgerwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/${LW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/${LW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual page and the changelog go in compressed, without a time stamp, as Debian wants them.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(doc ledgerwick.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${GZIP_EXECUTABLE} -n -9 -c ${CMAKE_SOURCE_DIR}/src/app/${doc} > ${CMAKE_BINARY_DIR}/doc/${doc}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/src/app/${doc})
endforeach()
add_custom_target(ledgerwick-docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/doc/ledgerwick.1.gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/ledgerwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz src/app/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ledgerwick)

# ---- Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledgerwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ledgerwick developers")
set(CPACK_PACKAGE_CONTACT "The Ledgerwick developers <maintainers@ledgerwick.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Portable invoicing app")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ledgerwick)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Ledgerwick keeps issuers, clients, invoices and typed documents (quotes,\n\
receipts, agreements, reminders), the persons named in them, templates,\n\
language packs and images in one data folder. It prints them to PDF through\n\
HTML templates, designs templates in a studio, protects the folder for several\n\
people with roles, rights, encryption and a signed activity log, and exports\n\
and imports the whole folder.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ledgerwick.app")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)

# ---- portable archive ------------------------------------------------------------------------
# One folder that runs where it is unpacked: the executable at its top, so the data folder is
# made beside it when the folder can be written (a stick), with the desktop entry, the icons and
# a short text on what it needs and where the data goes.
set(LW_PORTABLE_NAME ledgerwick-${PROJECT_VERSION}-linux-x86_64)
set(LW_PORTABLE_STAGE ${CMAKE_BINARY_DIR}/portable)
set(LW_PORTABLE_ARCHIVE ${CMAKE_BINARY_DIR}/packages/${LW_PORTABLE_NAME}.tar.gz)
configure_file(src/app/portable-README.txt ${CMAKE_BINARY_DIR}/portable-README.txt @ONLY)
add_custom_target(portable
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LW_PORTABLE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LW_PORTABLE_STAGE}/${LW_PORTABLE_NAME}/icons
          ${CMAKE_BINARY_DIR}/packages
  COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:ledgerwick>
          ${LW_PORTABLE_STAGE}/${LW_PORTABLE_NAME}/ledgerwick
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/${LW_APP_ID}.desktop
          ${LW_PORTABLE_STAGE}/${LW_PORTABLE_NAME}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/portable-README.txt
          ${LW_PORTABLE_STAGE}/${LW_PORTABLE_NAME}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/icons/hicolor
          ${LW_PORTABLE_STAGE}/${LW_PORTABLE_NAME}/icons/hicolor
  COMMAND ${CMAKE_COMMAND} -E chdir ${LW_PORTABLE_STAGE}
          ${CMAKE_COMMAND} -E tar czf ${LW_PORTABLE_ARCHIVE} ${LW_PORTABLE_NAME}
  DEPENDS ledgerwick ledgerwick-icon-set
  COMMENT "Packing ${LW_PORTABLE_NAME}.tar.gz"
  VERBATIM)
