# Puts a Windows program beside everything it loads, the way it is installed: the Qt libraries and
# plugins, the QML modules its screens import, the compiler's run-time and libsodium. Then checks
# that every DLL that any program, library or plugin of the folder imports is either in the folder
# or one of Windows' own. Written for cross builds, where Qt's windeployqt does not run.
#
#   cmake -DPROGRAMS="a.exe;b.exe" -DDESTINATION=dir -DQT_PREFIX=dir -DOBJDUMP=objdump
#         [-DSTRIP=strip] -P deploy.cmake
# QT_PREFIX holds bin/ (Qt's DLLs, with libsodium's and the compiler's run-time beside them),
# plugins/ and qml/. With STRIP, the debugging sections go from every binary of the folder (the
# compiler's run-time and Qt come with them), as for an install.

cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAMS DESTINATION QT_PREFIX OBJDUMP)
    if(NOT ${variable})
        message(FATAL_ERROR "deploy.cmake needs ${variable}")
    endif()
endforeach()

# Plugins Qt loads by name, which no import table shows: the window system, the tray menu's style,
# the icon format, TLS and the network status.
set(plugins
    platforms/qwindows.dll
    styles/qmodernwindowsstyle.dll
    imageformats/qico.dll
    tls/qschannelbackend.dll
    networkinformation/qnetworklistmanager.dll)
# The QML modules the screens import (QtQuick, its Controls in the Basic style, Layouts, Window)
# and the ones they import in turn (Templates, QtQml's).
set(qml_modules QtQml QtQuick)

# Windows' own DLLs, which a program may import without shipping them.
set(system_dlls
    advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d11 d3d12 d3d9 dcomp dnsapi dwmapi dwrite
    dxgi gdi32 imm32 iphlpapi kernel32 mpr msimg32 msvcrt ncrypt netapi32 ntdll ole32 oleaut32
    opengl32 rpcrt4 secur32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version
    winhttp winmm winspool.drv ws2_32 wtsapi32)

file(MAKE_DIRECTORY ${DESTINATION})
file(COPY ${PROGRAMS} DESTINATION ${DESTINATION})
foreach(plugin IN LISTS plugins)
    cmake_path(GET plugin PARENT_PATH folder)
    file(COPY ${QT_PREFIX}/plugins/${plugin} DESTINATION ${DESTINATION}/${folder})
endforeach()
foreach(module IN LISTS qml_modules)
    file(COPY ${QT_PREFIX}/qml/${module} DESTINATION ${DESTINATION}/qml
         PATTERN "*.qmltypes" EXCLUDE PATTERN "designer" EXCLUDE
         # Parts of QtQuick the screens do not use.
         PATTERN "Dialogs" EXCLUDE PATTERN "Effects" EXCLUDE PATTERN "NativeStyle" EXCLUDE
         PATTERN "tooling" EXCLUDE)
endforeach()

# Follows imports from every binary of the folder, copying each missing DLL from Qt's bin/ folder
# and following it in turn.
file(GLOB_RECURSE pending ${DESTINATION}/*.exe ${DESTINATION}/*.dll)
set(unresolved "")
while(pending)
    list(POP_FRONT pending binary)
    execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REPLACE "DLL Name: " "" dll "${import}")
        string(STRIP "${dll}" dll)
        string(TOLOWER "${dll}" lower)
        string(REGEX REPLACE "\\.dll$" "" name "${lower}")
        if(name IN_LIST system_dlls OR lower MATCHES "^(api|ext)-ms-win-")
            continue()
        endif()
        if(EXISTS ${DESTINATION}/${dll})
            continue()
        endif()
        if(EXISTS ${QT_PREFIX}/bin/${dll})
            file(COPY ${QT_PREFIX}/bin/${dll} DESTINATION ${DESTINATION})
            list(APPEND pending ${DESTINATION}/${dll})
        else()
            cmake_path(GET binary FILENAME importer)
            list(APPEND unresolved "${dll} (imported by ${importer})")
        endif()
    endforeach()
endwhile()
if(unresolved)
    list(REMOVE_DUPLICATES unresolved)
    list(JOIN unresolved "\n  " lines)
    message(FATAL_ERROR "DLLs that are neither deployed nor part of Windows:\n  ${lines}")
endif()

if(STRIP)
    file(GLOB_RECURSE binaries ${DESTINATION}/*.exe ${DESTINATION}/*.dll)
    execute_process(COMMAND ${STRIP} --strip-debug ${binaries} COMMAND_ERROR_IS_FATAL ANY)
endif()
