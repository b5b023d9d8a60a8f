# The Debian package: `cmake --build build --target package` makes
# mirupon_<version>_amd64.deb with the distribution folder as the program
# folder /usr/lib/mirupon/, the XScreenSaver module link and configuration,
# and the settings entry in the applications menu.

set(MIRUPON_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(MIRUPON_PACKAGE_STAGE "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${MIRUPON_PACKAGE_STAGE}")

# Whatever the build puts into the distribution folder is installed, so new
# companions need no rule of their own here. The per-user installer is left
# out: the package itself installs the program folder for every user.
install(DIRECTORY "${MIRUPON_DIST_DIR}/" DESTINATION lib/mirupon USE_SOURCE_PERMISSIONS
  PATTERN "*.dll" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  PATTERN "MiruponSetUp" EXCLUDE
  PATTERN "nitech_jp_atr503_m001.htsvoice" EXCLUDE
  PATTERN "ReadMe.txt" EXCLUDE PATTERN "音声記号列仕様.pdf" EXCLUDE
  # A rendering error log left by a run from the build is no part of it.
  PATTERN "DGCarad_DebugLog.txt" EXCLUDE)
# Installed, the manual and the notation document live with the pictures,
# where the settings dialogs open them.
install(FILES "${MIRUPON_DIST_DIR}/ReadMe.txt" "${MIRUPON_DIST_DIR}/音声記号列仕様.pdf"
  DESTINATION lib/mirupon/MiruponData OPTIONAL)
# The voice beside the speech library is a link into the voice package the
# package depends on, not a second copy of it.
file(CREATE_LINK "../../share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice"
  "${MIRUPON_PACKAGE_STAGE}/nitech_jp_atr503_m001.htsvoice" SYMBOLIC)
install(FILES "${MIRUPON_PACKAGE_STAGE}/nitech_jp_atr503_m001.htsvoice" DESTINATION lib/mirupon)
# Debian ships programs without their symbols (as dh_strip does).
install(CODE "
  foreach(program \"ミルポン.scr\" AquesTalkDa.dll libmirupon-dialogs.so mirupon-say mirupon-idle)
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/mirupon/\${program}\")
    if(EXISTS \"\${file}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              --strip-unneeded \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()")

# XScreenSaver looks for its modules in /usr/libexec/xscreensaver/.
file(CREATE_LINK "../../lib/mirupon/ミルポン.scr" "${MIRUPON_PACKAGE_STAGE}/mirupon" SYMBOLIC)
install(FILES "${MIRUPON_PACKAGE_STAGE}/mirupon" DESTINATION libexec/xscreensaver)
install(FILES "${MIRUPON_PACKAGING_DIR}/mirupon.xml" DESTINATION share/xscreensaver/config)
install(FILES "${MIRUPON_PACKAGING_DIR}/mirupon-settings.desktop" DESTINATION share/applications)

# Who answers for the package. A build tree configured when the address was
# still a placeholder takes the real one.
set(MIRUPON_PACKAGE_MAINTAINER "Mirupon maintainers <maintainers@mirupon.org>" CACHE STRING
  "Maintainer of the Debian package, as Name <address>")
if(MIRUPON_PACKAGE_MAINTAINER STREQUAL "Mirupon authors <mirupon@example.org>")
  set(MIRUPON_PACKAGE_MAINTAINER "Mirupon maintainers <maintainers@mirupon.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>" FORCE)
endif()

# Debian's documents: the copyright file, the compressed changelog, and the
# display module's manual page in section 6, where XScreenSaver's own modules
# keep theirs.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file("${MIRUPON_PACKAGING_DIR}/changelog.in" "${MIRUPON_PACKAGE_STAGE}/changelog" @ONLY)
configure_file("${MIRUPON_PACKAGING_DIR}/mirupon.6" "${MIRUPON_PACKAGE_STAGE}/mirupon.6" @ONLY)
foreach(document changelog mirupon.6)
  add_custom_command(OUTPUT "${MIRUPON_PACKAGE_STAGE}/${document}.gz"
    COMMAND "${GZIP_PROGRAM}" -9nc "${MIRUPON_PACKAGE_STAGE}/${document}" > "${MIRUPON_PACKAGE_STAGE}/${document}.gz"
    DEPENDS "${MIRUPON_PACKAGE_STAGE}/${document}")
endforeach()
add_custom_target(package-documents ALL
  DEPENDS "${MIRUPON_PACKAGE_STAGE}/changelog.gz" "${MIRUPON_PACKAGE_STAGE}/mirupon.6.gz")
install(FILES "${MIRUPON_PACKAGING_DIR}/copyright" "${MIRUPON_PACKAGE_STAGE}/changelog.gz"
  DESTINATION share/doc/mirupon)
install(FILES "${MIRUPON_PACKAGE_STAGE}/mirupon.6.gz" DESTINATION share/man/man6)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirupon)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${MIRUPON_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The voice package is in Debian's contrib area, so this package belongs there.
set(CPACK_DEBIAN_PACKAGE_SECTION contrib/x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talking message-board screen saver")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mirupon shows a short message in large letters over background pictures,
animated by six display methods in turn, and speaks stored Japanese
messages at a set interval. It runs as an XScreenSaver display module; its
settings are made with the Mirupon settings entry of the applications menu.
On GNOME, KDE Plasma, sway and plain X11 the idle watcher mirupon-idle
starts it when the desktop has been idle.")
# The shared libraries decide most of the dependencies (worked out when the
# package is made); the voice and the fonts the saver's font names resolve to
# are only opened at run time.
set(MIRUPON_RUNTIME_DEPENDS "hts-voice-nitech-jp-atr503-m001, fonts-ipafont-gothic, fontconfig")
configure_file("${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake.in" "${MIRUPON_PACKAGE_STAGE}/PackageDepends.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${MIRUPON_PACKAGE_STAGE}/PackageDepends.cmake")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
# Turning ordinary Japanese into notation (the speech dialog, mirupon-say
# --convert) runs Open JTalk's text analysis; without it only that is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "open-jtalk, open-jtalk-mecab-naist-jdic")
include(CPack)
