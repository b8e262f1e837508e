# Installing Murvo, and the Debian package.
#
# `cmake --install <build dir>` installs for the user who runs it, into the folders that hosts
# search in a home directory:
#   Murvo.so (VST 2)   MURVO_VST_INSTALL_DIR    ~/.vst
#   Murvo.vst3         MURVO_VST3_INSTALL_DIR   ~/.vst3
#   Murvo.lv2          MURVO_LV2_INSTALL_DIR    ~/.lv2
#   murvo-render       MURVO_BIN_INSTALL_DIR    ~/.local/bin
#   murvo-speakers     MURVO_BIN_INSTALL_DIR    ~/.local/bin
#   its desktop entry  MURVO_APPLICATIONS_INSTALL_DIR  ~/.local/share/applications (apps/speakers)
# Each format's folder installs its own plug-in there (Platform/*/CMakeLists.txt).
#
# `cpack -G DEB` in the build folder packages the same installation for the whole system:
# CPack stages it, then MovePackageFolders.cmake moves each of those folders to its Debian
# place under /usr (lib/vst, lib/vst3, lib/lv2, bin), so that every install rule that uses
# the folders above lands in the package without a rule of its own. PackageDebianFiles.cmake
# then adds what Debian expects beside the programs (copyright file, changelog, manual page,
# from packaging/) and finds the dependencies. These go into the package only: `cmake
# --install` leaves them out.

set(MURVO_BIN_INSTALL_DIR "$ENV{HOME}/.local/bin" CACHE PATH "Folder that cmake --install puts murvo-render into")
install(TARGETS murvo-render RUNTIME DESTINATION ${MURVO_BIN_INSTALL_DIR})
install(TARGETS murvo-speakers RUNTIME DESTINATION ${MURVO_BIN_INSTALL_DIR})

# Per-user folder => folder under the package's /usr, for every folder this build defines.
set(CPACK_MURVO_FOLDER_MOVES "")
foreach(move IN ITEMS "VST=lib/vst" "VST3=lib/vst3" "LV2=lib/lv2" "BIN=bin" "APPLICATIONS=share/applications")
    string(REPLACE "=" ";" move "${move}")
    list(GET move 0 format)
    list(GET move 1 systemFolder)

    if(DEFINED MURVO_${format}_INSTALL_DIR)
        list(APPEND CPACK_MURVO_FOLDER_MOVES "${MURVO_${format}_INSTALL_DIR}=>${systemFolder}")
    endif()
endforeach()

# Debian wants a name and an e-mail address here; the address is a placeholder until the vendor
# gives the real one (-DMURVO_PACKAGE_MAINTAINER="Name <address>").
set(MURVO_PACKAGE_MAINTAINER "RAZudozo <murvo@razudozo.example>" CACHE STRING "The Debian package's maintainer: name and e-mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murvo)
set(CPACK_PACKAGE_VENDOR RAZudozo)
set(CPACK_PACKAGE_CONTACT "${MURVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MURVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-knob bass enhancer plug-in (VST 2, VST3, LV2)")
# The long description, in lines of at most 80 characters (Debian's limit); CPack puts the
# summary above it and indents each line.
set(CPACK_PACKAGE_DESCRIPTION
    "Murvo thickens the low end of a mono or stereo signal: the band under 60 Hz is\n"
    "compressed and saturated, and only the harmonics this adds are mixed back.\n"
    "One knob, Bass. Includes murvo-render, which renders audio files through the\n"
    "plug-in, and murvo-speakers, a desktop app that puts Murvo on the built-in\n"
    "speakers for everything played there (PipeWire).")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# JUCE opens the X11 libraries at run time for the editor, so dpkg-shlibdeps cannot see them;
# without fonts the editor's text would not show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
# The copyright file, the changelog and the manual page, added to the staged package by
# PackageDebianFiles.cmake, which also finds the dependencies (CPack's own dpkg-shlibdeps run
# stays off: see there).
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(CPACK_MURVO_COPYRIGHT ${CMAKE_SOURCE_DIR}/packaging/copyright)
set(CPACK_MURVO_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
set(CPACK_MURVO_MANUAL_PAGES ${CMAKE_SOURCE_DIR}/packaging/murvo-render.1 ${CMAKE_SOURCE_DIR}/packaging/murvo-speakers.1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/MovePackageFolders.cmake ${CMAKE_CURRENT_LIST_DIR}/PackageDebianFiles.cmake)
include(CPack)
