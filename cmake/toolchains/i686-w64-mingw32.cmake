# 32-bit Windows, cross-built with Debian's MinGW-w64. Its thread model, FPD_MINGW_THREADS, is posix
# (the default: GCC 12's std::thread and std::mutex exist only there, and GoogleTest, fpdconn and
# the simulated bus need them) or win32 (ConnUSBfifo.dll, which needs no thread runtime but
# Windows' own; see the top CMakeLists.txt). Everything links its GCC, C++ and thread runtimes
# statically, so no MinGW DLL has to lie beside the binaries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

if(NOT FPD_MINGW_THREADS)
  set(FPD_MINGW_THREADS posix)
endif()
set(FPD_MINGW_THREADS ${FPD_MINGW_THREADS} CACHE STRING "MinGW's thread model: posix or win32")
# The checks CMake compiles while it configures take the same compilers.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FPD_MINGW_THREADS)
set(FPD_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FPD_MINGW_TRIPLET}-gcc-${FPD_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${FPD_MINGW_TRIPLET}-g++-${FPD_MINGW_THREADS})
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
