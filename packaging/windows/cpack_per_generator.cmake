# Read by cpack for each generator: the MSI's folder path lies below the root folder id.
if(CPACK_GENERATOR STREQUAL "WIX")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "Programs/Ondrake Zude")
endif()
