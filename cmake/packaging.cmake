# Installation and the packages made from it.
#
# Linux: `cmake --install` puts the program in the binary directory, the
# manual page (gzip'd) in section 1 of the manual directory, and the README,
# the copyright file (made from LICENSE) and the changelog (gzip'd) in the
# documentation directory; `cpack` turns the same layout into a Debian package.
# Windows: the program, the README, LICENSE and the licences of the libdeflate
# and ISA-L linked into it go to the top of the install tree, and `cpack`
# zips it.

include(GNUInstallDirs)

if(WIN32)
  set(ONDRELL_INSTALL_PROGRAM_DIR .)
  set(ONDRELL_INSTALL_DOC_DIR .)
else()
  set(ONDRELL_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(ONDRELL_INSTALL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake)
endif()
install(TARGETS ondrell RUNTIME DESTINATION ${ONDRELL_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ONDRELL_INSTALL_DOC_DIR})
if(WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${ONDRELL_INSTALL_DOC_DIR})
  # libdeflate is linked into ondrell.exe, so its licence goes beside it.
  get_filename_component(ONDRELL_LIBDEFLATE_PREFIX ${LIBDEFLATE_INCLUDE_DIR} DIRECTORY)
  set(ONDRELL_LIBDEFLATE_LICENSE ${ONDRELL_LIBDEFLATE_PREFIX}/COPYING
    CACHE FILEPATH "Licence of the libdeflate linked into the Windows program")
  if(NOT EXISTS ${ONDRELL_LIBDEFLATE_LICENSE})
    message(FATAL_ERROR "libdeflate's licence is not at ${ONDRELL_LIBDEFLATE_LICENSE} "
      "(scripts/build-libdeflate-mingw.sh leaves it there); name it in ONDRELL_LIBDEFLATE_LICENSE")
  endif()
  install(FILES ${ONDRELL_LIBDEFLATE_LICENSE} DESTINATION ${ONDRELL_INSTALL_DOC_DIR} RENAME LICENSE.libdeflate)
  if(ONDRELL_ISAL)
    # So is ISA-L.
    get_filename_component(ONDRELL_ISAL_PREFIX ${ISAL_INCLUDE_DIR} DIRECTORY)
    set(ONDRELL_ISAL_LICENSE ${ONDRELL_ISAL_PREFIX}/LICENSE
      CACHE FILEPATH "Licence of the ISA-L linked into the Windows program")
    if(NOT EXISTS ${ONDRELL_ISAL_LICENSE})
      message(FATAL_ERROR "ISA-L's licence is not at ${ONDRELL_ISAL_LICENSE} "
        "(scripts/build-isal-mingw.sh leaves it there); name it in ONDRELL_ISAL_LICENSE")
    endif()
    install(FILES ${ONDRELL_ISAL_LICENSE} DESTINATION ${ONDRELL_INSTALL_DOC_DIR} RENAME LICENSE.isa-l)
  endif()
endif()

set(ONDRELL_PACKAGE_MAINTAINER "ondrell maintainers <maintainers@example.org>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ondrell)
set(CPACK_PACKAGE_VENDOR "ondrell maintainers")
set(CPACK_PACKAGE_CONTACT "${ONDRELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console manager for PAK archives")
set(CPACK_PACKAGE_DESCRIPTION
  "ondrell adds, updates, moves, deletes, extracts, lists and tests the files
of PAK archives, the flat archives with stored or deflated entries that some
games keep their data in.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # ondrell-<version>-win64.zip holds one folder of the same name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The runtime libraries the program links (libdeflate0, libisal2, zlib1g, the C and C++ runtimes)
  # become the package's dependencies, with the versions the build needs.
  find_program(ONDRELL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(ONDRELL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdeflate0, libisal2, zlib1g, libstdc++6, libgcc-s1, libc6")
  endif()
endif()

include(CPack)
