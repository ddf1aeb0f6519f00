# The Debian package, built from the build tree: cpack -G DEB (or ./dev package) writes
# velorin_VERSION_amd64.deb. dpkg-shlibdeps computes the library dependencies from the binary.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorin)
set(CPACK_PACKAGE_VENDOR "The Velorin developers")
set(CPACK_PACKAGE_CONTACT "Velorin maintainers <maintainers@users.noreply.c-seed-f67cd622.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "piano keyboard played through MIDI or a built-in synthesizer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Read here: through CPACK_PACKAGE_DESCRIPTION_FILE CPack would write an apostrophe as "&apos;".
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's font. Without a SoundFont the program still plays through MIDI ports, so the SoundFont is
# recommended rather than required: any General MIDI SoundFont package serves, through its
# default-GM link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | sf2-soundfont-gm | sf3-soundfont-gm")

include(CPack)
