# Installation in the places a Linux desktop looks (the programs, the menu
# entry, the .kdx file type, the icons, the controller's udev rule) and the
# Debian package of the same files (make package).

include(GNUInstallDirs)

# Packaged udev rules live in lib/udev/rules.d below the prefix, not in the
# architecture's library folder, so this is not CMAKE_INSTALL_LIBDIR.
set(VANTOR4_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the controller's udev rule is installed, relative to the prefix")

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(hicolor_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable)

install(TARGETS vantor4 vantor4-cli vantor4-emu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/vantor4.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/vantor4.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/app/icons/app.svg
        DESTINATION ${hicolor_dir}/apps RENAME vantor4.svg)
install(FILES ${packaging_dir}/icons/application-x-vantor-experiment.svg
        DESTINATION ${hicolor_dir}/mimetypes)
install(FILES ${packaging_dir}/70-vantor4.rules DESTINATION ${VANTOR4_UDEV_RULES_DIR})

# Installed straight onto this machine (no DESTDIR, as for a package), the
# menu and the file type take effect at once.
install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
        find_program(update_mime update-mime-database)
        find_program(update_desktop update-desktop-database)
        if(update_mime)
            execute_process(COMMAND ${update_mime} "${CMAKE_INSTALL_PREFIX}/share/mime")
        endif()
        if(update_desktop)
            execute_process(COMMAND ${update_desktop} -q "${CMAKE_INSTALL_PREFIX}/share/applications")
        endif()
    endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor4)
set(CPACK_PACKAGE_VENDOR "Vantor-4 Desktop developers")
set(CPACK_PACKAGE_CONTACT "Vantor-4 Desktop developers <vantor4@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Control program of the Vantor-4 eight-channel perfusion controller")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The package carries no debugging information.
set(CPACK_STRIP_FILES ON)
# The dependencies are the shared libraries the programs link, found by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt SVG plugins draw the icons; nothing links them, so shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${packaging_dir}/debian/postinst ${packaging_dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
