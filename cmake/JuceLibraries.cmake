# The JUCE modules, compiled once into static libraries that everything else links.
#
#   murvo_juce       what the plug-in, the product library's tests and the tools use.
#   murvo_juce_host  the same modules with JUCE's VST3 and LV2 hosting, for the render tool
#                    and the benchmark (VST 2 plug-ins they load through our own host in
#                    tools/hosting). It never goes into the plug-in.
# The tests add a third, with JUCE's VST 2 host as well (tests/support).
#
# The product library itself (murvo_core) compiles against murvo_juce_headers only, and the
# hosting library against murvo_juce_host_headers, so a program links them with whichever
# JUCE library it needs: murvo_product = murvo_core + murvo_juce.

find_package(Threads REQUIRED)
pkg_check_modules(MURVO_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg freetype2 flac ogg vorbis vorbisenc vorbisfile x11)

set(MURVO_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
    juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics
    juce::juce_audio_formats juce::juce_audio_processors)

set(MURVO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    # The plug-in runs the message loop on a thread of its own, a slice at a time.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=0)

function(murvo_add_juce_library name)
    cmake_parse_arguments(J "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${MURVO_JUCE_MODULES} ${J_MODULES}
        PUBLIC PkgConfig::MURVO_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
    target_compile_definitions(${name} PUBLIC ${MURVO_JUCE_DEFINITIONS} ${J_DEFINITIONS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # JUCE's FLAC decoder shifts negative sample values left, which UndefinedBehaviorSanitizer
    # reports (and, set to halt, aborts on) when a test host reads a FLAC file. That is JUCE's
    # code and well defined on every compiler we use; the check stays on for everything else.
    # (Source properties belong to a folder: this is set in the folder of each library.)
    if(MURVO_SANITIZE STREQUAL "address")
        set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
            PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
    endif()
    # Consumers see the modules' headers and definitions without compiling their sources again.
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
endfunction()

murvo_add_juce_library(murvo_juce)

# juce_dsp gives the host tools their FFT (the render tool's spectrum plot).
murvo_add_juce_library(murvo_juce_host
    MODULES juce::juce_dsp
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)

add_library(murvo_juce_headers INTERFACE)
target_include_directories(murvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(murvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce,COMPILE_DEFINITIONS>)

add_library(murvo_juce_host_headers INTERFACE)
target_include_directories(murvo_juce_host_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(murvo_juce_host_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce_host,COMPILE_DEFINITIONS>)

