# The version an LV2 bundle publishes, from the project's major.minor.patch.
#
# LV2 has two numbers, lv2:minorVersion and lv2:microVersion. Hosts read an odd minor or micro
# as a development build and a minor of 0 as experimental, and lilv, when two copies of a
# plug-in are installed, keeps the one with the higher (minor, micro). So:
#
#   minor = 2 * (1000 * major + minor)      1.1.1 -> 2002
#   micro = 2 * patch                       1.1.1 -> 2
#
# Both are even and the minor is never 0; with every part below 1000 (Version.cmake keeps
# them below 256) the pair rises with every release, compared the way lilv compares it, and
# stays above the 1.1 that release 1.1.1 was first published as.
function(murvo_lv2_version major minor patch outMinor outMicro)
    if(major EQUAL 0 AND minor EQUAL 0)
        message(FATAL_ERROR "LV2 has no release version for ${major}.${minor}.${patch}: a minor of 0 is experimental")
    endif()
    if(minor GREATER 999)
        message(FATAL_ERROR "LV2 version mapping: the minor version ${minor} must stay below 1000")
    endif()

    math(EXPR lv2Minor "2 * (1000 * ${major} + ${minor})")
    math(EXPR lv2Micro "2 * ${patch}")
    set(${outMinor} ${lv2Minor} PARENT_SCOPE)
    set(${outMicro} ${lv2Micro} PARENT_SCOPE)
endfunction()
