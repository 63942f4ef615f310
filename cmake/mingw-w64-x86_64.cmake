# Cross-compiling for 64-bit Windows with MinGW-w64. The -posix compilers are
# required: JUCE's threading needs std::mutex, which the -win32 variant lacks.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)

set(TSR_MINGW_SYSROOT /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH ${TSR_MINGW_SYSROOT})
# The static libraries scripts/build-windows-deps.sh builds, at the prefix the
# caller passes as TSR_WINDOWS_DEPS (scripts/common.sh's windows_deps_dir).
# That script's own builds of them use this file without it.
if(TSR_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH ${TSR_WINDOWS_DEPS})
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
