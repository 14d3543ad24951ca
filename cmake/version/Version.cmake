# The project's one version number, project(VERSION), as the code and the Windows binaries carry it:
# fpd_version, a target whose users include "Version.h", and fpd_version_resource(<target> <file>
# <description>), which gives the Windows binary <file> of <target> its VERSIONINFO resource.

set(FPD_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${FPD_VERSION_DIR}/Version.h @ONLY)
add_library(fpd_version INTERFACE)
target_include_directories(fpd_version INTERFACE ${FPD_VERSION_DIR})

function(fpd_version_resource target file description)
  if(NOT WIN32)
    return()
  endif()
  set(FPD_RC_FILE ${file})
  set(FPD_RC_DESCRIPTION "${description}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(FPD_RC_TYPE VFT_DLL)
  else()
    set(FPD_RC_TYPE VFT_APP)
  endif()
  set(rc ${FPD_VERSION_DIR}/${file}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
