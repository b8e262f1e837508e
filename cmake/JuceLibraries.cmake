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
if(WIN32)
    # Windows (MinGW-w64): JUCE's CMake adds the Windows system libraries itself. Debian's JUCE
    # leaves zlib, libpng, libjpeg, FLAC and Ogg to the system, and Debian builds only zlib for
    # MinGW: juce_graphics is compiled without its PNG and JPEG loaders (stb_image stands in,
    # Platform/windows) and the plug-ins need no FLAC or Ogg.
    find_library(MURVO_MINGW_ZLIB z REQUIRED)
    find_path(MURVO_STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    add_library(murvo_system_libs INTERFACE)
    target_link_libraries(murvo_system_libs INTERFACE ${MURVO_MINGW_ZLIB})
    set(murvo_juce_codec_definitions JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

    get_target_property(murvo_graphics_sources juce_graphics INTERFACE_SOURCES)
    list(FILTER murvo_graphics_sources EXCLUDE REGEX "juce_graphics\\.cpp$")
    set_property(TARGET juce_graphics PROPERTY INTERFACE_SOURCES ${murvo_graphics_sources}
        ${CMAKE_SOURCE_DIR}/Platform/windows/JuceGraphicsModule.cpp
        ${CMAKE_SOURCE_DIR}/Platform/windows/StbImageFormats.cpp)
    set_property(TARGET juce_graphics APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${MURVO_STB_INCLUDE_DIR})
else()
    pkg_check_modules(MURVO_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
        zlib libpng libjpeg freetype2 flac ogg vorbis vorbisenc vorbisfile x11)
    add_library(murvo_system_libs INTERFACE)
    target_link_libraries(murvo_system_libs INTERFACE PkgConfig::MURVO_SYSTEM_LIBS ${CMAKE_DL_LIBS} rt)
    set(murvo_juce_codec_definitions JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1)
endif()

set(MURVO_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
    juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics
    juce::juce_audio_formats juce::juce_audio_processors)

set(MURVO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    ${murvo_juce_codec_definitions}
    # The plug-in runs the message loop on a thread of its own, a slice at a time.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=0)

function(murvo_add_juce_library name)
    cmake_parse_arguments(J "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${MURVO_JUCE_MODULES} ${J_MODULES}
        PUBLIC murvo_system_libs Threads::Threads)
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

# juce_dsp gives the host tools their FFT (the render tool's spectrum plot). The tools are
# Linux-only.
if(NOT WIN32)
    murvo_add_juce_library(murvo_juce_host
        MODULES juce::juce_dsp
        DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
endif()

add_library(murvo_juce_headers INTERFACE)
target_include_directories(murvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(murvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:murvo_juce,COMPILE_DEFINITIONS>)

if(NOT WIN32)
    add_library(murvo_juce_host_headers INTERFACE)
    target_include_directories(murvo_juce_host_headers INTERFACE
        $<TARGET_PROPERTY:murvo_juce_host,INCLUDE_DIRECTORIES>)
    target_compile_definitions(murvo_juce_host_headers INTERFACE
        $<TARGET_PROPERTY:murvo_juce_host,COMPILE_DEFINITIONS>)
endif()

