# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which Qt
# needs). On a Windows host (MSYS2) it changes nothing: that shell's compilers are already native.
# RANDOM_TEXT_WINDOWS_TOOLCHAIN in the environment names the folder holding the Windows Qt, ICU
# and GoogleTest.
if(CMAKE_HOST_WIN32)
    return()
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{RANDOM_TEXT_WINDOWS_TOOLCHAIN})
    list(APPEND CMAKE_FIND_ROOT_PATH $ENV{RANDOM_TEXT_WINDOWS_TOOLCHAIN})
    list(APPEND CMAKE_PREFIX_PATH $ENV{RANDOM_TEXT_WINDOWS_TOOLCHAIN}/qt
        $ENV{RANDOM_TEXT_WINDOWS_TOOLCHAIN}/gtest)
    set(ICU_ROOT $ENV{RANDOM_TEXT_WINDOWS_TOOLCHAIN}/icu)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# moc, rcc and uic run on this machine: Debian's own Qt 6 tools, of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Its CMake packages")
