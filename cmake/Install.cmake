# What `cmake --install` and the Debian package put where: the programs, the
# desktop entry with its icons and AppStream data, the manual pages, the shell
# completion of quillon-cli, the udev rule for FTDI adapters and the documents.
include(GNUInstallDirs)

set(QUILLON_APP_ID com.tarvek_instruments.Quillon)
set(QUILLON_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(QUILLON_STAGED_DIR ${CMAKE_BINARY_DIR}/packaging)
# Directories a package creates are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# udev reads <prefix>/lib/udev/rules.d for the prefixes /usr and /usr/local.
set(QUILLON_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule for FTDI adapters goes")

# Files Debian wants compressed, gzip -n so the package is reproducible. The
# result is written beside and renamed when whole: a failed compression fails
# the build and never leaves an empty page to be installed.
find_program(QUILLON_GZIP gzip REQUIRED)
function(quillon_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\"" ${QUILLON_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# ---- Programs ----
install(TARGETS quillon-cli quillon-logger-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QUILLON_GUI)
  install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---- Manual pages, with the release and build date filled in ----
set(QUILLON_MAN_PAGES)
foreach(page quillon quillon-cli quillon-logger-sim)
  configure_file(${QUILLON_PACKAGING_DIR}/man/${page}.1.in ${QUILLON_STAGED_DIR}/man/${page}.1 @ONLY)
  quillon_gzip(${QUILLON_STAGED_DIR}/man/${page}.1 ${QUILLON_STAGED_DIR}/man/${page}.1.gz)
  list(APPEND QUILLON_MAN_PAGES ${QUILLON_STAGED_DIR}/man/${page}.1.gz)
endforeach()
install(FILES ${QUILLON_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Desktop entry, icons, AppStream data ----
# The PNG sizes are drawn from the SVG at build time, so the two never differ.
find_program(QUILLON_RSVG_CONVERT rsvg-convert)
if(NOT QUILLON_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert draws the icons: install librsvg2-bin (scripts/install-deps.sh does)")
endif()
set(QUILLON_ICON_SVG ${QUILLON_PACKAGING_DIR}/icons/${QUILLON_APP_ID}.svg)
set(QUILLON_ICON_PNGS)
foreach(size 48 128 256)
  set(png ${QUILLON_STAGED_DIR}/icons/${size}x${size}/${QUILLON_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLON_STAGED_DIR}/icons/${size}x${size}
    COMMAND ${QUILLON_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${QUILLON_ICON_SVG}
    DEPENDS ${QUILLON_ICON_SVG}
    VERBATIM)
  list(APPEND QUILLON_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QUILLON_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(QUILLON_GUI)
  install(FILES ${QUILLON_PACKAGING_DIR}/${QUILLON_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# A build with the stand-in images says so in its description
# (resources/CMakeLists.txt counts them).
set(QUILLON_STAND_IN_METAINFO "")
if(QUILLON_STAND_IN_COUNT GREATER 0)
  set(QUILLON_STAND_IN_METAINFO
"    <p>
      This build carries stand-in firmware images, made for the logger
      emulator: it updates emulated loggers only, never a real logger. A build
      with Tarvek Instruments' real images updates real loggers.
    </p>
")
endif()
configure_file(${QUILLON_PACKAGING_DIR}/${QUILLON_APP_ID}.metainfo.xml.in
  ${QUILLON_STAGED_DIR}/${QUILLON_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QUILLON_STAGED_DIR}/${QUILLON_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---- Shell completion for quillon-cli, where each shell looks for it ----
install(FILES ${QUILLON_PACKAGING_DIR}/completion/quillon-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillon-cli)
install(FILES ${QUILLON_PACKAGING_DIR}/completion/_quillon-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${QUILLON_PACKAGING_DIR}/completion/quillon-cli.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# ---- udev rule ----
install(FILES ${QUILLON_PACKAGING_DIR}/70-quillon-ftdi.rules DESTINATION ${QUILLON_UDEV_RULES_DIR})

# ---- Documents ----
quillon_gzip(${QUILLON_PACKAGING_DIR}/changelog ${QUILLON_STAGED_DIR}/changelog.gz)
# The licence is in copyright, where Debian looks for it; LICENSE again
# would be a second copy.
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/NEWS
  ${QUILLON_PACKAGING_DIR}/copyright
  ${QUILLON_STAGED_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(quillon_install_files ALL
  DEPENDS ${QUILLON_MAN_PAGES} ${QUILLON_ICON_PNGS} ${QUILLON_STAGED_DIR}/changelog.gz)
