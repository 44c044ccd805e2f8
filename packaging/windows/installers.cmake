# The Windows installers: NSIS (.exe) and WiX (.msi). Both install for the current user without
# administrator rights, add a Start-menu entry, offer "Start at sign-in" (off by default), and take
# the switches the program's update uses to run them unattended and start the program again:
#   setup.exe /PASSIVE /RELAUNCH
#   msiexec /i setup.msi /passive /norestart RELAUNCH=1
# The build's installer kind (ONDRAKE_INSTALLER_KIND) picks the one the build is packed as, since
# the program updates itself with the same kind of installer.

if(ONDRAKE_INSTALLER_KIND STREQUAL "nsis")
    set(CPACK_GENERATOR NSIS)
elseif(ONDRAKE_INSTALLER_KIND STREQUAL "msi")
    set(CPACK_GENERATOR WIX)
else()
    set(CPACK_GENERATOR NSIS WIX)
endif()
set(CPACK_PACKAGE_FILE_NAME "ondrake-zude-${PROJECT_VERSION}-windows-x86_64")
set(windows_dir ${CMAKE_CURRENT_LIST_DIR})

# NSIS: our own script (NSIS.template.in here), for the per-user install and the switches. The
# installer is a 64-bit program like the one it installs.
list(APPEND CMAKE_MODULE_PATH ${windows_dir})
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON "${windows_dir}/ondrake-zude.ico")
set(CPACK_NSIS_MUI_UNIICON "${windows_dir}/ondrake-zude.ico")

# WiX 3: our own main source (WIX.template.in here) for the same reasons. The upgrade code ties
# every version together: never change it.
set(CPACK_WIX_TEMPLATE "${windows_dir}/WIX.template.in")
set(CPACK_WIX_UPGRADE_GUID "6B0C3C52-5E8A-4D3B-9F1E-2C7A61D4E0B9")
set(CPACK_WIX_PRODUCT_ICON "${windows_dir}/ondrake-zude.ico")
# Newer CPack writes machine-wide properties unless told the scope; the template sets it too.
set(CPACK_WIX_INSTALL_SCOPE "perUser")
set(CPACK_WIX_UI_REF "WixUI_FeatureTree")
set(CPACK_WIX_LICENSE_RTF "${windows_dir}/notice.rtf")
set(CPACK_WIX_ROOT_FOLDER_ID "LocalAppDataFolder")
# Straight in the Start menu, as the NSIS installer does (Settings lists the uninstall).
set(CPACK_WIX_PROGRAM_MENU_FOLDER ".")
# Files under the user's profile cannot be a component's key path (ICE38, ICE64, ICE91 warn about
# every one of them in a per-user package); the validation is right for machine-wide packages only.
set(CPACK_WIX_LIGHT_EXTRA_FLAGS "-sice:ICE38" "-sice:ICE64" "-sice:ICE91")
# The install folder under LocalAppDataFolder, as NSIS uses: %LOCALAPPDATA%\Programs\Ondrake Zude.
set(CPACK_PROJECT_CONFIG_FILE "${windows_dir}/cpack_per_generator.cmake")
