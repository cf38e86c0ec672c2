# Shared part of the MinGW-w64 toolchain files; DDC_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${DDC_MINGW_TRIPLE})

# The posix flavour: GCC 12 with C++20 threads.
set(CMAKE_C_COMPILER ${DDC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DDC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DDC_MINGW_TRIPLE}-windres)
set(DDC_WIDL ${DDC_MINGW_TRIPLE}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${DDC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime (libgcc, libstdc++, winpthread): the files run without any other MinGW DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

