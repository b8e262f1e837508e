# Cross-building Murvo for 64-bit Windows on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake
#
# The posix variant of the compiler is the one with std::thread and std::mutex. The C and C++
# runtimes are linked statically, so the DLLs import Windows system DLLs only. Test programs run
# through wine64 (ctest hands every test command to CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(murvo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${murvo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${murvo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${murvo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${murvo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCE CMake package lives in the build machine's /usr/lib/<multiarch>; it is found
# there (its helpers build the modules from source, for whatever system is the target).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
file(GLOB murvo_juce_package_dirs /usr/lib/*/cmake/JUCE-7.0.5)
if(murvo_juce_package_dirs AND NOT JUCE_DIR)
    list(GET murvo_juce_package_dirs 0 murvo_juce_package_dir)
    set(JUCE_DIR ${murvo_juce_package_dir} CACHE PATH "Debian's JUCE CMake package")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The AVX paths keep vectors on the stack; unaligned moves cost nothing on aligned data and
# keep a misaligned stack slot from faulting.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

find_program(MURVO_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(MURVO_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MURVO_WINE64})
endif()
