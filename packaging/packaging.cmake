# What an install holds, and the packages CPack makes of it: a .deb on Linux (linux/), an NSIS
# installer on Windows (windows/). `cmake --install` and `cpack` in the build folder.

# The documents folder is named for the package (Debian's /usr/share/doc/<package>), on Windows too.
set(CMAKE_INSTALL_DOCDIR share/doc/ondrake-zude)
include(GNUInstallDirs)

install(TARGETS ondrake-link RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/dashboard/fonts/OFL.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME Geist-OFL.txt)

set(CPACK_PACKAGE_NAME "ondrake-zude")
set(CPACK_PACKAGE_VENDOR "Ondrake Zude")
set(CPACK_PACKAGE_CONTACT "Ondrake Zude <support@zude.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for live streamers")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ONDRAKE_APP_URL}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Ondrake Zude")
set(CPACK_PACKAGE_EXECUTABLES "ondrake-link" "Ondrake Zude")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/linux/deb.cmake)
endif()

include(CPack)
