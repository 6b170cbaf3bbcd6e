# The Debian package: scripts/package.sh configures a build with prefix /usr
# and install kind "package", then runs cpack. Dependencies come from
# dpkg-shlibdeps over the installed programs.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumivane")
set(CPACK_PACKAGE_VENDOR "Lumivane Software")
set(CPACK_PACKAGE_CONTACT "Lumivane Software <support@lumivane.app>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wellness assistant with well-timed break reminders")
set(CPACK_PACKAGE_DESCRIPTION "Lumivane watches how you work at the computer and reminds you,
at the right moment, to stand up and move, to rest your eyes, to breathe after
long intense work and to drink water. It lives in the status bar; a dashboard
shows today's timers, a health score, statistics and settings.")
set(CPACK_PACKAGE_FILE_NAME "lumivane_${PROJECT_VERSION}_amd64")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMIVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's web engine and the desktop integration the programs call at
# run time (xdg-open for links and downloads).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
