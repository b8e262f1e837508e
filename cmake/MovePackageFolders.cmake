# Run by CPack after its staging installation, before it builds the package. The staging tree
# holds the per-user install folders under their absolute paths (…/home/<user>/.vst); each
# one moves to its system folder under the package prefix (…/usr/lib/vst), and the folders
# it leaves empty are removed, so that no home directory ends up in the package.
#
# CPACK_MURVO_FOLDER_MOVES: entries "<per-user folder>=><folder under the prefix>".

foreach(move IN LISTS CPACK_MURVO_FOLDER_MOVES)
    string(REPLACE "=>" ";" move "${move}")
    list(GET move 0 userFolder)
    list(GET move 1 systemFolder)

    # A folder given relative to the prefix is in its place already.
    if(NOT IS_ABSOLUTE "${userFolder}")
        continue()
    endif()

    set(staged "${CPACK_TEMPORARY_DIRECTORY}${userFolder}")
    set(target "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${systemFolder}")

    if(NOT IS_DIRECTORY "${staged}" OR staged STREQUAL target)
        continue()
    endif()

    if(EXISTS "${target}")
        message(FATAL_ERROR "packaging: ${userFolder} and another folder both go to ${systemFolder}")
    endif()

    get_filename_component(targetParent "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${targetParent}")
    file(RENAME "${staged}" "${target}")

    get_filename_component(parent "${staged}" DIRECTORY)
    while(NOT parent STREQUAL CPACK_TEMPORARY_DIRECTORY AND IS_DIRECTORY "${parent}")
        file(GLOB left LIST_DIRECTORIES true "${parent}/*" "${parent}/.*")
        if(left)
            break()
        endif()
        file(REMOVE_RECURSE "${parent}")
        get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
endforeach()
