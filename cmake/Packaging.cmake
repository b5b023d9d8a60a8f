# The Debian package: `cmake --build build --target package` makes
# mirupon_<version>_amd64.deb with the distribution folder as the program
# folder /usr/lib/mirupon/, the XScreenSaver module link and configuration,
# and the settings entry in the applications menu.

set(MIRUPON_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(MIRUPON_PACKAGE_STAGE "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${MIRUPON_PACKAGE_STAGE}")

# Whatever the build (and the installer's build) puts into the distribution
# folder is installed, so new companions need no rule of their own here.
install(DIRECTORY "${MIRUPON_DIST_DIR}/" DESTINATION lib/mirupon USE_SOURCE_PERMISSIONS)

# XScreenSaver looks for its modules in /usr/libexec/xscreensaver/.
file(CREATE_LINK "../../lib/mirupon/ミルポン.scr" "${MIRUPON_PACKAGE_STAGE}/mirupon" SYMBOLIC)
install(FILES "${MIRUPON_PACKAGE_STAGE}/mirupon" DESTINATION libexec/xscreensaver)
install(FILES "${MIRUPON_PACKAGING_DIR}/mirupon.xml" DESTINATION share/xscreensaver/config)
install(FILES "${MIRUPON_PACKAGING_DIR}/mirupon-settings.desktop" DESTINATION share/applications)

# Debian's documents: the copyright file and the compressed changelog.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT "${MIRUPON_PACKAGE_STAGE}/changelog.gz"
  COMMAND "${GZIP_PROGRAM}" -9nc "${MIRUPON_PACKAGING_DIR}/changelog" > "${MIRUPON_PACKAGE_STAGE}/changelog.gz"
  DEPENDS "${MIRUPON_PACKAGING_DIR}/changelog")
add_custom_target(package-documents ALL DEPENDS "${MIRUPON_PACKAGE_STAGE}/changelog.gz")
install(FILES "${MIRUPON_PACKAGING_DIR}/copyright" "${MIRUPON_PACKAGE_STAGE}/changelog.gz"
  DESTINATION share/doc/mirupon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirupon)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Mirupon developers <mirupon@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talking message-board screen saver")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "talking message-board screen saver
 Mirupon shows a short message in large letters over background pictures,
 animated by six display methods in turn, and speaks stored Japanese
 messages at a set interval. It runs as an XScreenSaver display module; its
 settings are made with the Mirupon settings entry of the applications menu.")
# The shared libraries decide most of the dependencies; the voice and the
# fonts the saver's font names resolve to are only opened at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/mirupon-${PROJECT_VERSION}-Linux/usr/lib/mirupon")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hts-voice-nitech-jp-atr503-m001, fonts-ipafont-gothic, fontconfig")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
include(CPack)
