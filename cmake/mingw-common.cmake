# Shared part of the MinGW toolchain files; VUDERID_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${VUDERID_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VUDERID_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VUDERID_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VUDERID_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_run and CTest start Windows programs through Wine; tests use the
# project's own wrapper (cmake/wine-run) which also sets up the prefix.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
    else()
        set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
    endif()
endif()
