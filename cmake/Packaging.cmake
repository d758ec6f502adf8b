# Installation as a desktop program, and its Debian package (`make package`, CPack).
#
#   bin/pictavo, bin/pictavo-cli
#   share/applications/org.pictavo.Pictavo.desktop
#   share/metainfo/org.pictavo.Pictavo.metainfo.xml
#   share/icons/hicolor/SIZExSIZE/apps/pictavo.png (16 to 256), .../scalable/apps/pictavo.svg
#   share/man/man1/pictavo.1.gz, share/man/man1/pictavo-cli.1.gz
#   share/doc/pictavo/copyright, share/doc/pictavo/changelog.Debian.gz
#   share/lintian/overrides/pictavo
include(GNUInstallDirs)

set(PICTAVO_APP_ID org.pictavo.Pictavo)
set(desktop_dir ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS pictavo pictavo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/${PICTAVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${PICTAVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${desktop_dir}/icons/${size}x${size}/pictavo.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${desktop_dir}/icons/scalable/pictavo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, compressed as Debian keeps them (-n: no name or time stamp in the file, so
# the package's bytes do not depend on when it was built).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(page pictavo pictavo-cli)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${out}
                       DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
                       VERBATIM)
    list(APPEND man_pages ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file and the package's changelog, where Debian keeps them for every package.
# The changelog's newest entry names the package's version, so the two are compared here.
set(PICTAVO_DEBIAN_RELEASE 1)
set(debian_dir ${CMAKE_SOURCE_DIR}/resources/debian)
file(STRINGS ${debian_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pictavo \\(${PROJECT_VERSION}-${PICTAVO_DEBIAN_RELEASE}\\) ")
    message(FATAL_ERROR "resources/debian/changelog starts with \"${changelog_head}\", not with "
                        "version ${PROJECT_VERSION}-${PICTAVO_DEBIAN_RELEASE}")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${debian_dir}/changelog > ${changelog_gz}
                   DEPENDS ${debian_dir}/changelog
                   VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${debian_dir}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictavo)
# What lintian is told to leave out, with the reason, where it looks for it.
install(FILES ${debian_dir}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pictavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PICTAVO_DEBIAN_RELEASE})
set(CPACK_PACKAGE_VENDOR "Pictavo")
set(CPACK_PACKAGE_CONTACT "Pictavo developers <pictavo@pictavo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture viewer and editor for JPEG, PNG, WebP, HEIC, AVIF, JPEG XL and more")
# CPack puts the summary first and indents the description's lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pictavo shows one picture at a time at six zoom levels, cuts, copies and pastes
through the system clipboard, draws lines, rectangles and ellipses, and runs
complement, thresholding, low-pass filtering, flips and quarter turns.
pictavo-cli applies the same operations from the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The shared libraries the programs link (Qt, libjpeg-turbo, libpng, ...) become the package's
# dependencies through dpkg-shlibdeps; Qt's Wayland platform and the extra picture formats
# (for pasting TIFF or WebP) and a font are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-image-formats-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pictavo.example.org/")
include(CPack)
