# Warnings for our own targets; the JUCE modules keep their own settings.
function(murvo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
endfunction()
