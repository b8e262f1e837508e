# Run by CPack after its staging installation (and after MovePackageFolders.cmake), before it
# builds the .deb: what Debian expects in a package beside the programs, and its dependencies.
#
#   /usr/share/doc/murvo/copyright          CPACK_MURVO_COPYRIGHT
#   /usr/share/doc/murvo/changelog.gz       CPACK_MURVO_CHANGELOG, compressed with gzip -9n
#   /usr/share/man/man1/murvo-render.1.gz   CPACK_MURVO_MANUAL_PAGES, each compressed likewise
#
# Dependencies: Packaging.cmake turns CPack's own dpkg-shlibdeps run off, because CPack then
# also writes postinst and postrm scripts that call ldconfig whenever a shared object sits in
# a folder under /usr/lib, as Murvo.so does in /usr/lib/vst. The plug-ins are loaded by path,
# never through the dynamic linker's cache, so those calls have nothing to do. dpkg-shlibdeps
# runs here instead, on every ELF file of the package, and its result follows
# CPACK_DEBIAN_PACKAGE_DEPENDS (the libraries JUCE opens at run time), as CPack would put it.

set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# gzip -9n: maximal compression and no name or time stamp, so the package is reproducible.
function(murvo_gzip_into source target)
    get_filename_component(folder "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "packaging: gzip could not compress ${source}")
    endif()
    file(CHMOD "${target}" PERMISSIONS ${readable})
endfunction()

file(MAKE_DIRECTORY "${staged}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${CPACK_MURVO_COPYRIGHT}" "${staged}/share/doc/${CPACK_PACKAGE_NAME}/copyright")
file(CHMOD "${staged}/share/doc/${CPACK_PACKAGE_NAME}/copyright" PERMISSIONS ${readable})
murvo_gzip_into("${CPACK_MURVO_CHANGELOG}" "${staged}/share/doc/${CPACK_PACKAGE_NAME}/changelog.gz")

foreach(page IN LISTS CPACK_MURVO_MANUAL_PAGES)
    get_filename_component(name "${page}" NAME)
    string(REGEX MATCH "[0-9]$" section "${name}")
    murvo_gzip_into("${page}" "${staged}/share/man/man${section}/${name}.gz")
endforeach()

# Every ELF file of the package, found by its magic number.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elfFiles "")
foreach(file IN LISTS files)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        list(APPEND elfFiles "${file}")
    endif()
endforeach()

# dpkg-shlibdeps wants a debian/control file in its working folder, outside the package tree.
set(shlibdepsFolder "${CPACK_TOPLEVEL_DIRECTORY}/murvo-shlibdeps")
file(MAKE_DIRECTORY "${shlibdepsFolder}/debian")
file(WRITE "${shlibdepsFolder}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elfFiles}
                WORKING_DIRECTORY "${shlibdepsFolder}"
                OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE shlibdepsErrors RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${shlibdepsFolder}")
if(failed OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "packaging: dpkg-shlibdeps failed: ${shlibdepsErrors}")
endif()

if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
