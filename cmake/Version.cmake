# MurvoVersion.h, generated from the project's version (VERSION): the text and the number that
# hosts are given, major * 65536 + minor * 256 + patch. The plug-in characteristics include it.
if(PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 255 OR PROJECT_VERSION_PATCH GREATER 255)
    message(FATAL_ERROR "Each part of the version must fit in one byte of the version number")
endif()

math(EXPR MURVO_VERSION_CODE
     "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}"
     OUTPUT_FORMAT HEXADECIMAL)
# 0x10101 -> 0x00010101, the width hosts print.
string(SUBSTRING "${MURVO_VERSION_CODE}" 2 -1 murvo_version_hex)
string(LENGTH "${murvo_version_hex}" murvo_version_hex_length)
while(murvo_version_hex_length LESS 8)
    string(PREPEND murvo_version_hex "0")
    math(EXPR murvo_version_hex_length "${murvo_version_hex_length} + 1")
endwhile()
set(MURVO_VERSION_CODE "0x${murvo_version_hex}")

set(MURVO_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/MurvoVersion.h.in ${MURVO_GENERATED_INCLUDE_DIR}/MurvoVersion.h @ONLY)

# The LV2 bundle's version numbers (see Lv2Version.cmake for the mapping).
include(${CMAKE_CURRENT_LIST_DIR}/Lv2Version.cmake)
murvo_lv2_version(${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
                  MURVO_LV2_MINOR_VERSION MURVO_LV2_MICRO_VERSION)
