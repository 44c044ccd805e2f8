# Windows: the program beside its Qt libraries and the compiler's runtime, packed by installers.cmake.

if(CMAKE_CROSSCOMPILING)
    # A cross build has no windeployqt: deploy.cmake puts the Qt libraries, plugins, QML modules,
    # libsodium and the compiler's run-time beside the program and checks every import. The
    # build folder's deploy/ holds the programs as they ship, so what runs under Wine is that.
    find_program(ONDRAKE_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump REQUIRED)
    set(deploy_script ${CMAKE_CURRENT_LIST_DIR}/deploy.cmake)
    add_custom_target(deploy ALL
        COMMAND ${CMAKE_COMMAND}
            "-DPROGRAMS=$<TARGET_FILE:ondrake-link>$<SEMICOLON>$<TARGET_FILE:ondrake-link-sandbox>$<SEMICOLON>$<TARGET_FILE:ondrake-link-sandbox-next>"
            -DDESTINATION=${CMAKE_BINARY_DIR}/deploy -DQT_PREFIX=${QT6_INSTALL_PREFIX}
            -DOBJDUMP=${ONDRAKE_OBJDUMP} -P ${deploy_script}
        DEPENDS ${deploy_script}
        COMMENT "Deploying the Windows programs into deploy/"
        VERBATIM)
    add_dependencies(deploy ondrake-link ondrake-link-sandbox ondrake-link-sandbox-next)
    install(CODE "
        set(bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        execute_process(
            COMMAND \"${CMAKE_COMMAND}\" \"-DPROGRAMS=\${bin}/ondrake-link.exe\"
                    \"-DDESTINATION=\${bin}\" \"-DQT_PREFIX=${QT6_INSTALL_PREFIX}\"
                    \"-DOBJDUMP=${ONDRAKE_OBJDUMP}\" \"-DSTRIP=${CMAKE_STRIP}\"
                    -P \"${deploy_script}\"
            COMMAND_ERROR_IS_FATAL ANY)")
else()
    # windeployqt copies the Qt libraries, plugins and the QML modules the screens import next to
    # the installed program; CPack's staging install runs it too.
    find_program(WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
    install(CODE "
        execute_process(
            COMMAND \"${WINDEPLOYQT}\" --release --no-translations --no-system-d3d-compiler
                    --no-opengl-sw --qmldir \"${PROJECT_SOURCE_DIR}/src/dashboard/qml\"
                    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ondrake-link.exe\"
            COMMAND_ERROR_IS_FATAL ANY)")
endif()

# The C++ runtime beside the program, so that no separate runtime installer is needed.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
include(InstallRequiredSystemLibraries)

include(${CMAKE_CURRENT_LIST_DIR}/installers.cmake)
