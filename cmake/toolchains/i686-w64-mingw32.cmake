# 32-bit Windows, cross-built with Debian's MinGW-w64 in its POSIX thread model: GCC 12's
# std::thread and std::mutex exist only there, and GoogleTest needs them. Everything links its
# GCC, C++ and thread runtimes statically, so no MinGW DLL has to lie beside the binaries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(FPD_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FPD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FPD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FPD_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FPD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
