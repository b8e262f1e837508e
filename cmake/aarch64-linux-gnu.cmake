# Cross-building Murvo for 64-bit ARM Linux on Debian (g++-aarch64-linux-gnu, and the arm64
# libraries through multiarch: dpkg --add-architecture arm64).
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The same tree and targets as the x86-64 build. Test programs run through qemu-user (ctest
# hands every test command to CMAKE_CROSSCOMPILING_EMULATOR); binfmt_misc is not relied on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(murvo_arm_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${murvo_arm_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${murvo_arm_triplet}-g++)

# Headers and libraries of the target: the cross compiler's own folder and Debian's multiarch
# folders (/usr/include is shared by every architecture, /usr/lib/aarch64-linux-gnu is arm64's).
set(CMAKE_FIND_ROOT_PATH /usr/${murvo_arm_triplet} /)
set(CMAKE_LIBRARY_ARCHITECTURE ${murvo_arm_triplet})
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

# pkg-config reads arm64's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${murvo_arm_triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# No floating-point contraction anywhere in this build. GCC's default on AArch64 (GNU mode:
# -ffp-contract=fast) fuses a * b + c into one fmadd, which rounds once where the x86-64 build
# (whose baseline has no FMA instructions) rounds twice, so the same source would give other
# bytes. murvo_dsp sets -ffp-contract=off for the chain itself; here it reaches JUCE and every
# other target too, so that no arithmetic in the ARM build depends on the compiler's choice.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

find_program(MURVO_QEMU_AARCH64 qemu-aarch64)
if(MURVO_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MURVO_QEMU_AARCH64} -L /usr/${murvo_arm_triplet})
endif()
