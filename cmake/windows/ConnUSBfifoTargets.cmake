# ConnUSBfifo::ConnUSBfifo on Windows: ConnUSBfifo.dll and ConnUSBfifo.lib, the import library that
# Microsoft's linker takes (also with /SAFESEH, and MinGW's ld takes it too), with the boundary
# headers. Written for the release rather than exported by CMake, whose export would name the GNU
# import library the build makes on the side. The package lies in lib/cmake/ConnUSBfifo of the tree.

get_filename_component(_fpd_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET ConnUSBfifo::ConnUSBfifo)
  add_library(ConnUSBfifo::ConnUSBfifo SHARED IMPORTED)
  set_target_properties(ConnUSBfifo::ConnUSBfifo PROPERTIES
    IMPORTED_LOCATION "${_fpd_prefix}/bin/ConnUSBfifo.dll"
    IMPORTED_IMPLIB "${_fpd_prefix}/lib/ConnUSBfifo.lib"
    INTERFACE_INCLUDE_DIRECTORIES "${_fpd_prefix}/include/ConnUSBfifo")
endif()
foreach(_fpd_file IN ITEMS "${_fpd_prefix}/bin/ConnUSBfifo.dll" "${_fpd_prefix}/lib/ConnUSBfifo.lib"
                          "${_fpd_prefix}/include/ConnUSBfifo/FpdConnection.h")
  if(NOT EXISTS "${_fpd_file}")
    message(FATAL_ERROR "The ConnUSBfifo package is incomplete: ${_fpd_file} is missing")
  endif()
endforeach()
unset(_fpd_file)
unset(_fpd_prefix)
