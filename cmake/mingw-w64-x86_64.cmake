# Cross-compiles ravlo.exe for 64-bit Windows with Debian's MinGW-w64 and runs
# the Windows test programs under Wine, in a prefix of the build tree's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAVLO_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${RAVLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAVLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RAVLO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAVLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A prefix inside the build tree, quiet, and without the .NET and HTML engines,
# so a new prefix neither asks to download them nor spends time on them. A
# UTF-8 locale, which Wine needs to carry non-ASCII text to and from Linux.
set(RAVLO_WINE_ENVIRONMENT
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    LANG=C.UTF-8)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${RAVLO_WINE_ENVIRONMENT} wine)
