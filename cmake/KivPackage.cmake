# The licence, and the Debian package that `cpack -G DEB` makes of what
# `cmake --install` installs: mksfx, both stubs, the manual page, the bash
# completion and the licence as Debian keeps it (share/doc/PACKAGE/copyright).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME kivsfx)
set(CPACK_PACKAGE_VENDOR "the kivsfx developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting archives for Linux and MS-DOS")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(KIV_MAINTAINER "kivsfx developers <kivsfx@invalid>" CACHE STRING
    "the Maintainer field of the Debian package: NAME <EMAIL>")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KIV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description, below the summary line; CPack indents each line by
# the blank that dpkg wants.
set(CPACK_PACKAGE_DESCRIPTION "mksfx makes self-extracting files: a small extraction stub followed by an
archive of members, stored or compressed. Run, such a file prints a banner
and extracts every member into the current directory, checking each one's
CRC-16, asking before it overwrites a file and showing a notice first.
.
The package holds mksfx, with both stubs built in (a static Linux x86-64
executable and a 16-bit MS-DOS executable, also installed under
/usr/share/kivsfx for --stub), its manual page and its bash completion.
mksfx also lists, tests and extracts such files without running them.")
# Dependencies from the shared libraries the installed programs link, found
# by dpkg-shlibdeps; mksfx and the stubs are static, so there are none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
