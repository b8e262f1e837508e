# Embeds files unchanged into a target as file-local byte arrays, published as class-level
# constants named after each file: for "fond.png" in class ZKVSlider,
#     const char* ZKVSlider::fond_png;   const int ZKVSlider::fond_pngSize;
# The source is generated at build time from the file itself, so the bytes always match it.
#
#   murvo_embed_files(TARGET t CLASS ZKVSlider HEADER "Components/ZKVSlider.h" FILES a.png b.png)

set(MURVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(murvo_embed_files)
    cmake_parse_arguments(E "" "TARGET;CLASS;HEADER" "FILES" ${ARGN})
    foreach(file IN LISTS E_FILES)
        get_filename_component(abs ${file} ABSOLUTE)
        get_filename_component(base ${file} NAME)
        string(MAKE_C_IDENTIFIER ${base} symbol)
        set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_CLASS}_${symbol}.cpp)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DCLASS=${E_CLASS}
                    -DSYMBOL=${symbol} -DHEADER=${E_HEADER} -P ${MURVO_EMBED_SCRIPT}
            DEPENDS ${abs} ${MURVO_EMBED_SCRIPT}
            COMMENT "Embedding ${base} into ${E_CLASS}"
            VERBATIM)
        target_sources(${E_TARGET} PRIVATE ${out})
    endforeach()
endfunction()
