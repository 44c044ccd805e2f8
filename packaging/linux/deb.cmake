# The Debian 12 package: the program, its desktop entry and icons, and the copyright notes.
# scripts/package builds it (cpack -G DEB in build-deb/) and checks it in a clean Debian 12 root.

# The desktop entry's name matches the application identifier, which the program hands to the
# window system as its desktop file name.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/com.zude.link.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

# icons/N.png: src/dashboard/assets/logo.png scaled once with
# `convert logo.png -resize NxN -strip N.png`; the 256 px one is the logo itself.
foreach(size 16 32 48 64 128 256)
    set(icon ${CMAKE_CURRENT_LIST_DIR}/icons/${size}.png)
    if(size EQUAL 256)
        set(icon ${PROJECT_SOURCE_DIR}/src/dashboard/assets/logo.png)
    endif()
    install(FILES ${icon} RENAME com.zude.link.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ondrake Zude runs beside OBS Studio and links the PC to the streamer's Zude
account. It turns remote stream controls, from the Zude service and from the
streamer's Twitch chat, into OBS actions: switching scenes, starting and
stopping the stream, opening OBS. It also keeps the OBS media source of the
streamer's SRT relay pointed at the relay's current address.")

# The libraries the program links come from dpkg-shlibdeps. What it loads by name at run time
# does not: the QML modules the screens import (QtQuick, QtQuick.Controls.Basic with the
# templates it builds on, QtQuick.Layouts, and QtQml with WorkerScript beneath QtQuick), and the
# CA certificates its HTTPS requests are checked against, and pkexec, through which updates are
# installed (src/host/installer_launch.cpp; Debian 12's policykit-1 is only a transitional package
# for it and polkitd). The xcb and offscreen platform plugins are in libqt6gui6 itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
ca-certificates, pkexec")
# Wayland sessions get a native window from qt6-wayland (without it Qt uses XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
