# Installation under the GNU directories, the files made for it at build time (manual pages from
# the programs' --help, PNG icons from the SVG) and the Debian package (tools/package.sh).
include(GNUInstallDirs)

# TARVOLIN_PACKAGE=ON (tools/package.sh) makes the tools for the manual pages and icons required;
# otherwise a build without them just installs no manual pages or PNG icons.
option(TARVOLIN_PACKAGE "Require every file of the installation (for packaging)" OFF)
set(TARVOLIN_TOOL_MODE)
if(TARVOLIN_PACKAGE)
  set(TARVOLIN_TOOL_MODE REQUIRED)
endif()
find_program(TARVOLIN_HELP2MAN help2man ${TARVOLIN_TOOL_MODE})
find_program(TARVOLIN_RSVG_CONVERT rsvg-convert ${TARVOLIN_TOOL_MODE})

set(TARVOLIN_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(TARVOLIN_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DATADIR}/tarvolin/examples)

install(TARGETS tarvolin-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The GIS module, where the programs look for it from their own folder (../lib/tarvolin,
# platform/gis_module.h): fixed, whatever the libraries' directory of the system.
install(TARGETS tarvolin_gis LIBRARY DESTINATION lib/tarvolin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvolin/examples)
# bash-completion looks in bash-completion/completions under every XDG data directory
# (/usr/share, /usr/local/share, ...), so this follows the installation prefix.
install(FILES ${TARVOLIN_PACKAGING}/tarvolin-batch.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvolin-batch)

# A manual page (gzipped, as Debian keeps them) from a program's --help and --version and the
# page's include file, run without a display (the programs answer both before touching the
# window system). help2man runs the program through a wrapper of the program's name
# (man-help.sh: one line per command's usage).
function(tarvolin_manual_page program)
  if(NOT TARVOLIN_HELP2MAN)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/packaging)
  configure_file(${TARVOLIN_PACKAGING}/${program}.h2m.in ${dir}/${program}.h2m @ONLY)
  file(GENERATE OUTPUT ${dir}/help/${program}
       CONTENT "#!/bin/sh\nexec '${TARVOLIN_PACKAGING}/man-help.sh' '$<TARGET_FILE:${program}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
  add_custom_command(OUTPUT ${dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${TARVOLIN_HELP2MAN} --no-info --no-discard-stderr --section=1
            --include=${dir}/${program}.h2m --output=${dir}/${program}.1 ${dir}/help/${program}
    COMMAND gzip -9nf ${dir}/${program}.1
    DEPENDS ${program} ${dir}/${program}.h2m ${TARVOLIN_PACKAGING}/man-help.sh
    COMMENT "Writing the manual page ${program}.1"
    VERBATIM)
  add_custom_target(${program}-manual-page ALL DEPENDS ${dir}/${program}.1.gz)
  install(FILES ${dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

tarvolin_manual_page(tarvolin-batch)

if(TARVOLIN_GUI)
  install(TARGETS tarvolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  tarvolin_manual_page(tarvolin)
  install(FILES ${TARVOLIN_PACKAGING}/tarvolin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${TARVOLIN_PACKAGING}/tarvolin.svg DESTINATION ${icons}/scalable/apps)
  if(TARVOLIN_RSVG_CONVERT)
    set(pngs)
    foreach(size 48 128)
      set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}/tarvolin.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
        COMMAND ${TARVOLIN_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                ${TARVOLIN_PACKAGING}/tarvolin.svg
        DEPENDS ${TARVOLIN_PACKAGING}/tarvolin.svg
        VERBATIM)
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
    endforeach()
    add_custom_target(tarvolin-icons ALL DEPENDS ${pngs})
  endif()
endif()

# The Debian package: cpack -G DEB in a build configured for /usr (see tools/package.sh).
set(CPACK_PACKAGE_NAME tarvolin)
set(CPACK_PACKAGE_VENDOR "Tarvolin developers")
set(CPACK_PACKAGE_CONTACT "Tarvolin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "geostatistics of one attribute measured at scattered points")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvolin takes a sample file of points with a measured value through a classic geostatistical \
study in one main window: statistics and plots, experimental semivariograms and the semivariogram \
map, a fitted model, inverse-distance and ordinary-kriging grids, validation and cross-validation. \
The command-line tool tarvolin-batch runs the same operations from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, so not seen by dpkg-shlibdeps: Qt's window system plugins (xcb, wayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
