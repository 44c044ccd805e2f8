# The Windows installer: NSIS, with our own script (NSIS.template.in here). It installs for the
# current user without administrator rights, adds a Start-menu entry, offers "Start at sign-in" (off
# by default), and takes the switches the program's update uses to run it unattended and start the
# program again: setup.exe /PASSIVE /RELAUNCH. The installer is a 64-bit program like the one it
# installs: ondrake-zude-<version>-windows-x86_64-nsis.exe, named like the release JSON's key.

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_FILE_NAME "ondrake-zude-${PROJECT_VERSION}-windows-x86_64-nsis")
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON "${CMAKE_CURRENT_LIST_DIR}/ondrake-zude.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_CURRENT_LIST_DIR}/ondrake-zude.ico")
