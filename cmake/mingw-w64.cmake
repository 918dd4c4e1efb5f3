# Cross-compiles the Windows program (ondrell.exe) with MinGW-w64 on Linux:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Debian packages: g++-mingw-w64-x86-64, libz-mingw-w64-dev. Everything is
# linked statically (C++ runtime and zlib), so the program needs no DLL but
# those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDRELL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDRELL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ONDRELL_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${ONDRELL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ONDRELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, not the import library of zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${ONDRELL_MINGW_PREFIX}/lib/libz.a CACHE FILEPATH "Static zlib for Windows")
set(ZLIB_INCLUDE_DIR /usr/${ONDRELL_MINGW_PREFIX}/include CACHE PATH "zlib headers for Windows")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
