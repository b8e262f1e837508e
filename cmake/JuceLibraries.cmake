# The JUCE modules, compiled into static libraries that everything else links.
#
#   murvo_juce       what the plug-in, the product library's tests and the tools use.
#   murvo_juce_host  the same modules with JUCE's VST3 and LV2 hosting, for the render tool
#                    and the benchmark (VST 2 plug-ins they load through our own host in
#                    tools/hosting). It never goes into the plug-in.
# The tests add a third, with JUCE's VST 2 host as well (tests/support).
#
# Only juce_audio_processors differs between them (its JUCE_PLUGINHOST_* switches, which no
# other module reads): every other module is compiled once, into the object library
# murvo_juce_modules, with one set of definitions, and each library adds its own
# juce_audio_processors to those objects.
#
# The product library itself (murvo_core) compiles against murvo_juce_headers only, and the
# hosting library against murvo_juce_host_headers, so a program links them with whichever
# JUCE library it needs: murvo_product = murvo_core + murvo_juce.
#
# JUCE targets with the property MURVO_JUCE_LIBRARY on are compiled by the AddressSanitizer
# build exactly as the release build does (see the top-level CMakeLists.txt).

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

set(murvo_juce_shared_modules ${MURVO_JUCE_MODULES})

# juce_audio_processors' sources go to each library of its own; its headers, include folders and
# definitions (JUCE_MODULE_AVAILABLE_juce_audio_processors) stay with the shared modules.
get_target_property(murvo_juce_processors_sources juce_audio_processors INTERFACE_SOURCES)
list(FILTER murvo_juce_processors_sources INCLUDE REGEX "\\.cpp$")
get_target_property(murvo_juce_processors_interface juce_audio_processors INTERFACE_SOURCES)
list(FILTER murvo_juce_processors_interface EXCLUDE REGEX "\\.cpp$")
set_property(TARGET juce_audio_processors PROPERTY INTERFACE_SOURCES ${murvo_juce_processors_interface})

add_library(murvo_juce_modules OBJECT)
target_link_libraries(murvo_juce_modules
    PRIVATE ${murvo_juce_shared_modules}
    PUBLIC murvo_system_libs Threads::Threads)
target_compile_definitions(murvo_juce_modules PUBLIC ${MURVO_JUCE_DEFINITIONS})
set_target_properties(murvo_juce_modules PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON MURVO_JUCE_LIBRARY ON)
# Under AddressSanitizer the JUCE modules go uninstrumented, all but juce_audio_basics: our code
# hands it the hosts' buffers (FloatVectorOperations), whose bounds it must still check.
if(MURVO_SANITIZE STREQUAL "address")
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp
        PROPERTIES COMPILE_OPTIONS "-g;${murvo_sanitizer_flags}")
endif()
# Consumers see the modules' headers and definitions without compiling their sources again.
target_include_directories(murvo_juce_modules INTERFACE $<TARGET_PROPERTY:murvo_juce_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(murvo_juce_modules INTERFACE $<TARGET_PROPERTY:murvo_juce_modules,COMPILE_DEFINITIONS>)

# juce_dsp gives the host tools their FFT (the render tool's spectrum plot), compiled once for
# the libraries that ask for it (DSP); no other module reads JUCE_MODULE_AVAILABLE_juce_dsp.
# The tools are Linux-only.
if(NOT WIN32)
    get_target_property(murvo_juce_dsp_sources juce_dsp INTERFACE_SOURCES)
    list(FILTER murvo_juce_dsp_sources INCLUDE REGEX "\\.cpp$")
    add_library(murvo_juce_dsp OBJECT ${murvo_juce_dsp_sources})
    target_link_libraries(murvo_juce_dsp PRIVATE murvo_juce_modules)
    target_compile_definitions(murvo_juce_dsp PRIVATE JUCE_MODULE_AVAILABLE_juce_dsp=1)
    set_target_properties(murvo_juce_dsp PROPERTIES
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON MURVO_JUCE_LIBRARY ON)
endif()

# The modules' own compile options (MinGW's -Wa,-mbig-obj from juce_gui_basics) apply to every
# file of a library that links them, juce_audio_processors included.
set(murvo_juce_module_options)
foreach(module ${murvo_juce_shared_modules})
    get_target_property(options ${module} INTERFACE_COMPILE_OPTIONS)
    if(options)
        list(APPEND murvo_juce_module_options ${options})
    endif()
endforeach()

# murvo_add_juce_library(name [DSP] [DEFINITIONS definition...]): the shared modules (and
# juce_dsp) plus a juce_audio_processors compiled with these definitions (the plug-in hosts they
# switch on).
function(murvo_add_juce_library name)
    cmake_parse_arguments(J "DSP" "" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC ${murvo_juce_processors_sources})
    # Under AddressSanitizer a library that hosts plug-ins compiles its juce_audio_processors
    # uninstrumented but with frame pointers and line tables: the leaks that
    # lsan-suppressions.txt names lie in JUCE's hosting code, and LeakSanitizer finds their
    # JUCE callers only by frame pointers. (Instrumented, these two files took more compiler
    # time, 640 s, than all of the release build's JUCE, 380 s; what instrumenting them adds is
    # checks of JUCE's hosting code itself, which is not ours, while every allocation it makes
    # and frees is still intercepted, and our plug-ins that it hosts are instrumented.)
    if(J_DEFINITIONS AND MURVO_SANITIZE STREQUAL "address")
        target_compile_options(${name} PRIVATE -fno-omit-frame-pointer -g1)
    endif()
    if(J_DSP)
        target_sources(${name} PRIVATE $<TARGET_OBJECTS:murvo_juce_dsp>)
        list(APPEND J_DEFINITIONS JUCE_MODULE_AVAILABLE_juce_dsp=1)
    endif()
    target_link_libraries(${name}
        PRIVATE murvo_juce_modules
        PUBLIC murvo_system_libs Threads::Threads)
    target_compile_definitions(${name} PUBLIC ${J_DEFINITIONS})
    target_compile_options(${name} PRIVATE ${murvo_juce_module_options})
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON MURVO_JUCE_LIBRARY ON)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
endfunction()

murvo_add_juce_library(murvo_juce)

if(NOT WIN32)
    murvo_add_juce_library(murvo_juce_host DSP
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

