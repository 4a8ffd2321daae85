# The Debian package, built by CPack from the install rules (cmake/Install.cmake):
#   make package     (or: cpack -G DEB in a build tree configured with
#                     -DCMAKE_INSTALL_PREFIX=/usr)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvek Instruments")
set(CPACK_PACKAGE_CONTACT "Tarvek Instruments <support@tarvek-instruments.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Tarvek Instruments field data loggers")
# Continuation lines of the long description start with a space in the
# control file; CPack adds it to each line.
set(CPACK_PACKAGE_DESCRIPTION
  "Quillon puts new firmware on Tarvek Instruments' field data loggers over an
FTDI USB serial adapter or, for the GX110, a direct RS232 cable: it detects
the logger, says whether its firmware is current, and sends the firmware it
carries frame by frame, each frame acknowledged by the logger's bootloader.
.
This package holds the window (quillon), the same updater on a terminal
(quillon-cli), an emulated logger for trying it without hardware
(quillon-logger-sim), and a udev rule that keeps ModemManager away from FTDI
adapters and lets the user at the seat open them.")
# A build that carries the repository's stand-in images (resources/CMakeLists.txt
# counts them) says before it is installed that it updates no real logger.
if(QUILLON_STAND_IN_COUNT GREATER 0)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
This build carries stand-in firmware images, made for the logger emulator:
it updates emulated loggers only, never a real logger. A build with Tarvek
Instruments' real images updates real loggers.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarvek-instruments.com/")
# The shared libraries give most of Depends (dpkg-shlibdeps); Qt also needs
# its platform plugins at run time (only recommended by Qt's GUI library),
# and the window's Arial falls back to the metric-compatible Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# Reloading udev rules after an install or a removal is all the maintainer
# scripts do.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/postinst
  ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The three programs carry the same images: xz finds them again within its
# window and stores them about once.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
