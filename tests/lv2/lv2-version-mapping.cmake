# The LV2 version mapping (cmake/Lv2Version.cmake) over a run of releases in the order they
# would be published: every pair is a release for LV2 (minor even and not 0, micro even) and
# each one is higher than the one before, compared as lilv compares them (minor, then micro),
# and higher than the 1.1 that release 1.1.1 was first published as.
#
# usage: cmake -P lv2-version-mapping.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Lv2Version.cmake)

set(releases 0.1.0 0.1.1 0.1.255 0.2.0 0.255.255 1.0.0 1.0.1 1.1.0 1.1.1 1.1.2 1.2.0 1.10.0
             2.0.0 9.99.9 255.255.255)
# Worked examples, as the mapping's comment gives them.
set(examples "1.1.1=2002.2" "1.2.0=2004.0" "2.0.0=4000.0" "0.1.0=2.0")

set(failures "")
set(previousMinor 1)
set(previousMicro 1)
set(previous "the published 1.1")

foreach(release IN LISTS releases)
    string(REPLACE "." ";" parts ${release})
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    murvo_lv2_version(${major} ${minor} ${patch} lv2Minor lv2Micro)
    math(EXPR minorOdd "${lv2Minor} % 2")
    math(EXPR microOdd "${lv2Micro} % 2")

    if(minorOdd OR microOdd OR lv2Minor EQUAL 0)
        string(APPEND failures "${release} -> ${lv2Minor}.${lv2Micro} is not a release for LV2\n")
    endif()
    if(NOT (lv2Minor GREATER previousMinor OR (lv2Minor EQUAL previousMinor AND lv2Micro GREATER previousMicro)))
        string(APPEND failures "${release} -> ${lv2Minor}.${lv2Micro} is not above ${previous} (${previousMinor}.${previousMicro})\n")
    endif()

    set(previousMinor ${lv2Minor})
    set(previousMicro ${lv2Micro})
    set(previous ${release})
endforeach()

foreach(example IN LISTS examples)
    string(REPLACE "=" ";" example ${example})
    list(GET example 0 release)
    list(GET example 1 expected)
    string(REPLACE "." ";" parts ${release})
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    murvo_lv2_version(${major} ${minor} ${patch} lv2Minor lv2Micro)
    if(NOT "${lv2Minor}.${lv2Micro}" STREQUAL expected)
        string(APPEND failures "${release} -> ${lv2Minor}.${lv2Micro}, not ${expected}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
