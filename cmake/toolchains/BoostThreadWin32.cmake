# Boost for the Windows target. Debian has no Boost built for MinGW, so the build takes the headers
# of the build machine's libboost1.74-dev and compiles Boost.Thread's Win32 sources from Debian's
# source package of the same version (scripts/test-windows fetches them). Chrono and System are
# used header-only. Defines Boost::thread, Boost::chrono and Boost::headers, as find_package(Boost)
# would.

set(FPD_BOOST_INCLUDE_DIR /usr/include CACHE PATH "the folder holding the boost/ headers of libboost1.74-dev")
set(FPD_BOOST_THREAD_SOURCE_DIR "" CACHE PATH "Boost 1.74's source tree, or as much of it as holds libs/thread/src")

file(STRINGS ${FPD_BOOST_INCLUDE_DIR}/boost/version.hpp FPD_BOOST_VERSION REGEX "^#define BOOST_LIB_VERSION ")
if(NOT FPD_BOOST_VERSION MATCHES "\"1_74\"")
  message(FATAL_ERROR "Boost 1.74 headers expected in ${FPD_BOOST_INCLUDE_DIR}/boost")
endif()
set(FPD_BOOST_THREAD_SOURCES
  ${FPD_BOOST_THREAD_SOURCE_DIR}/libs/thread/src/win32/thread.cpp
  ${FPD_BOOST_THREAD_SOURCE_DIR}/libs/thread/src/win32/thread_primitives.cpp
  ${FPD_BOOST_THREAD_SOURCE_DIR}/libs/thread/src/win32/tss_pe.cpp
  ${FPD_BOOST_THREAD_SOURCE_DIR}/libs/thread/src/future.cpp)
foreach(source IN LISTS FPD_BOOST_THREAD_SOURCES)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: set FPD_BOOST_THREAD_SOURCE_DIR (scripts/test-windows fetches it)")
  endif()
endforeach()

# A folder holding nothing but the boost/ headers: the build machine's /usr/include itself would put
# glibc's headers in front of the target's.
set(FPD_BOOST_HEADERS ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${FPD_BOOST_HEADERS})
file(CREATE_LINK ${FPD_BOOST_INCLUDE_DIR}/boost ${FPD_BOOST_HEADERS}/boost SYMBOLIC)

add_library(fpd_boost_headers INTERFACE)
target_include_directories(fpd_boost_headers SYSTEM INTERFACE ${FPD_BOOST_HEADERS})
# A static Boost.Thread, with Chrono header-only.
target_compile_definitions(fpd_boost_headers INTERFACE BOOST_THREAD_USE_LIB BOOST_CHRONO_HEADER_ONLY)

add_library(fpd_boost_thread STATIC ${FPD_BOOST_THREAD_SOURCES})
target_compile_definitions(fpd_boost_thread PRIVATE BOOST_THREAD_BUILD_LIB)
# Boost's own code, built as its authors do: its warnings are not ours to fix.
target_compile_options(fpd_boost_thread PRIVATE -w)
target_link_libraries(fpd_boost_thread PUBLIC fpd_boost_headers)

add_library(Boost::thread ALIAS fpd_boost_thread)
add_library(Boost::chrono ALIAS fpd_boost_headers)
add_library(Boost::headers ALIAS fpd_boost_headers)
