# Installation of the documents and manual pages, and the Debian package
# (`cpack -G DEB` in the build directory, or the `package` preset).  The
# programs and the shared files install themselves (suite_program,
# suite_share_file).

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${SUITE_INSTALL_DOCDIR})
# The README's pictures, at the place its links name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screens/ DESTINATION ${SUITE_INSTALL_DOCDIR}/docs/screens
        FILES_MATCHING PATTERN "*.png")
# Manual pages are generated into build/man/ when the suite is built.
install(DIRECTORY ${CMAKE_BINARY_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        OPTIONAL FILES_MATCHING PATTERN "*.1")

set(SUITE_PACKAGE_MAINTAINER "Typrex 5 for Linux maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME typrex5)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SUITE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "manuscript tools for SK phototypesetting floppies, in the terminal")
# The long description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Full-screen terminal programs that list, check, edit, copy and convert the
texts of SK phototypesetting floppies (disk images: raw, D88 or IMD) to and
from Shift-JIS, with the file manager tx5, and skdisk for the shell.
A sample code table is included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the linked libraries when dpkg-shlibdeps
# (dpkg-dev) is at hand; otherwise they are the ones the programs link.
find_program(SUITE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SUITE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # skdisk links Nettle and, when its archive is at hand, SQLite statically.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  if(NOT SUITE_SQLITE3_ARCHIVE)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0")
  endif()
  if(NOT TINFO_LINK_LIBRARY MATCHES "\\.a$")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libtinfo6")
  endif()
endif()
include(CPack)
