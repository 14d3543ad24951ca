# CLI11 for the Windows target: header-only, so the build takes the build machine's libcli11-dev
# headers. Debian's CLI11 package would put its include folder, /usr/include, before the target's
# own headers; a folder holding nothing but the CLI/ headers does not. Defines CLI11::CLI11, as
# find_package(CLI11) would.

set(FPD_CLI11_INCLUDE_DIR /usr/include CACHE PATH "the folder holding the CLI/ headers of libcli11-dev")
if(NOT EXISTS ${FPD_CLI11_INCLUDE_DIR}/CLI/CLI.hpp)
  message(FATAL_ERROR "CLI11's headers expected in ${FPD_CLI11_INCLUDE_DIR}/CLI (libcli11-dev)")
endif()
set(FPD_CLI11_HEADERS ${CMAKE_BINARY_DIR}/cli11-headers)
file(MAKE_DIRECTORY ${FPD_CLI11_HEADERS})
file(CREATE_LINK ${FPD_CLI11_INCLUDE_DIR}/CLI ${FPD_CLI11_HEADERS}/CLI SYMBOLIC)

add_library(fpd_cli11 INTERFACE)
target_include_directories(fpd_cli11 SYSTEM INTERFACE ${FPD_CLI11_HEADERS})
add_library(CLI11::CLI11 ALIAS fpd_cli11)
