# Windows: the program beside its Qt libraries and the compiler's runtime, packed by installers.cmake.

# windeployqt copies the Qt libraries, plugins and the QML modules the screens import next to the
# installed program; CPack's staging install runs it too.
find_program(WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
install(CODE "
    execute_process(
        COMMAND \"${WINDEPLOYQT}\" --release --no-translations --no-system-d3d-compiler
                --no-opengl-sw --qmldir \"${PROJECT_SOURCE_DIR}/src/dashboard/qml\"
                \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ondrake-link.exe\"
        COMMAND_ERROR_IS_FATAL ANY)")

# The C++ runtime beside the program, so that no separate runtime installer is needed.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
include(InstallRequiredSystemLibraries)

include(${CMAKE_CURRENT_LIST_DIR}/installers.cmake)
