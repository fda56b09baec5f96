# Installation of the documents and manual pages, and the Debian package
# (`cpack -G DEB` in the build directory, or the `package` preset).  The
# programs and the shared files install themselves (suite_program,
# suite_share_file).

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SUITE_INSTALL_DOCDIR})
# The README's pictures, at the place its links name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screens/ DESTINATION ${SUITE_INSTALL_DOCDIR}/docs/screens
        FILES_MATCHING PATTERN "*.png")
# The manual pages install themselves, compressed (man/CMakeLists.txt).

set(SUITE_PACKAGE_MAINTAINER "Typrex 5 for Linux maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# The copyright file a Debian package carries, in the machine-readable
# format: the licence of LICENSE, each line indented, an empty one as ".".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" permission)
string(SUBSTRING "${licence}" ${permission} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " SUITE_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${SUITE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME typrex5)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SUITE_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "manuscript tools for SK phototypesetting floppies, in the terminal")
# The long description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Full-screen terminal programs that list, check, edit, copy and convert the
texts of SK phototypesetting floppies (disk images: raw, D88 or IMD) to and
from Shift-JIS, with the file manager tx5, and skdisk for the shell.
A sample code table is included.  MIT licence.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the linked libraries when dpkg-shlibdeps
# (dpkg-dev) is at hand; otherwise they are the ones the programs link.
find_program(SUITE_DPKG_SHLIBDEPS dpkg-shlibdeps)
# skdisk serve opens libmicrohttpd when it starts, which no linked library says.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmicrohttpd12")
if(SUITE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # skdisk links Nettle and, when its archive is at hand, SQLite statically.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1")
  if(NOT SUITE_SQLITE3_ARCHIVE)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0")
  endif()
  if(NOT TINFO_LINK_LIBRARY MATCHES "\\.a$")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libtinfo6")
  endif()
endif()
include(CPack)
