# Read by cpack for each generator: the file names the kind, as the release JSON's platform keys do
# (ondrake-zude-<version>-windows-x86_64-nsis.exe); the MSI's folder path lies below the root
# folder id.
if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-nsis")
elseif(CPACK_GENERATOR STREQUAL "WIX")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-msi")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "Programs/Ondrake Zude")
endif()
