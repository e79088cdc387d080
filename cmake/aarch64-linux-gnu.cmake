# Cross-compiles ravlo for 64-bit Arm Linux with Debian's aarch64 toolchain,
# statically linked as on x86-64, and runs the test programs under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RAVLO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RAVLO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RAVLO_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${RAVLO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each test program runs under qemu-user, in a user and mount namespace of its
# own where binfmt_misc hands every aarch64 program it starts (ravlo, and the
# probes ravlo starts) to qemu too; the machine's own registry is untouched.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-namespace.sh)
