# The documents a Debian package carries, installed as Debian lays them out:
# the manual page and the changelog compressed with `gzip -9n` (no name or
# time in the header, so the package is the same on every build), and the
# copyright file in the machine-readable format, made from LICENSE.

find_program(ONDRELL_GZIP gzip REQUIRED)
set(ONDRELL_DEBIAN_DOCS ${CMAKE_BINARY_DIR}/debian-docs)

# The changelog's latest entry names the version this build packs.
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/changelog ONDRELL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ONDRELL_CHANGELOG_TOP MATCHES "^ondrell \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog begins with '${ONDRELL_CHANGELOG_TOP}': "
    "add an entry for version ${PROJECT_VERSION} at its top")
endif()

set(ONDRELL_GZIPPED_DOCS)
foreach(document docs/ondrell.1 docs/changelog)
  get_filename_component(name ${document} NAME)
  add_custom_command(OUTPUT ${ONDRELL_DEBIAN_DOCS}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${document} ${ONDRELL_DEBIAN_DOCS}/${name}
    COMMAND ${ONDRELL_GZIP} -9nf ${ONDRELL_DEBIAN_DOCS}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${document}
    VERBATIM)
  list(APPEND ONDRELL_GZIPPED_DOCS ${ONDRELL_DEBIAN_DOCS}/${name}.gz)
endforeach()
add_custom_target(ondrell_debian_docs ALL DEPENDS ${ONDRELL_GZIPPED_DOCS})

# copyright: the licence's own copyright line and its text, in paragraphs.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ONDRELL_LICENSE)
if(NOT ONDRELL_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
set(ONDRELL_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " ONDRELL_LICENSE_TEXT " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" ONDRELL_LICENSE_TEXT "${ONDRELL_LICENSE_TEXT}")
file(WRITE ${ONDRELL_DEBIAN_DOCS}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ondrell

Files: *
Copyright: ${ONDRELL_COPYRIGHT_HOLDER}
License: Expat
${ONDRELL_LICENSE_TEXT}
")

install(FILES ${ONDRELL_DEBIAN_DOCS}/ondrell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ONDRELL_DEBIAN_DOCS}/changelog.gz ${ONDRELL_DEBIAN_DOCS}/copyright
  DESTINATION ${ONDRELL_INSTALL_DOC_DIR})
