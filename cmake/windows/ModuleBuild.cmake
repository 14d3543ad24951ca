# ConnUSBfifo.dll, ConnUSBfifo.lib and ConnUSBfifo.def, made by a build of this tree of their own in
# MinGW's win32 thread model (build/<this build>/module), with this build's toolchain, build type and
# Boost. The rest of this build sees the DLL as the imported target ConnUSBfifo and the two files as
# FPD_IMPORT_LIB and FPD_MODULE_DEF; its install puts all three where cmake/Module.cmake's rules
# would. The module build runs on every build of this one, and does nothing when nothing changed.

include(ExternalProject)

set(FPD_MODULE_BUILD ${CMAKE_BINARY_DIR}/module)
set(FPD_MODULE_DLL ${FPD_MODULE_BUILD}/ConnUSBfifo.dll)
set(FPD_IMPORT_LIB ${FPD_MODULE_BUILD}/ConnUSBfifo.lib)
set(FPD_MODULE_DEF ${FPD_MODULE_BUILD}/ConnUSBfifo.def)

ExternalProject_Add(connusbfifo_module
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FPD_MODULE_BUILD}
  PREFIX ${CMAKE_BINARY_DIR}/module-steps
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DFPD_MINGW_THREADS=win32
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DFPD_WERROR=${FPD_WERROR}
    -DFPD_BUILD_TESTS=OFF
    -DFPD_BUILD_TOOLS=OFF
    -DFPD_BUILD_BENCH=OFF
    -DFPD_BOOST_INCLUDE_DIR=${FPD_BOOST_INCLUDE_DIR}
    -DFPD_BOOST_THREAD_SOURCE_DIR=${FPD_BOOST_THREAD_SOURCE_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${FPD_MODULE_DLL} ${FPD_IMPORT_LIB} ${FPD_MODULE_DEF})

add_library(ConnUSBfifo SHARED IMPORTED GLOBAL)
set_target_properties(ConnUSBfifo PROPERTIES IMPORTED_LOCATION ${FPD_MODULE_DLL} IMPORTED_IMPLIB ${FPD_IMPORT_LIB})
add_dependencies(ConnUSBfifo connusbfifo_module)

install(IMPORTED_RUNTIME_ARTIFACTS ConnUSBfifo)
install(FILES ${FPD_IMPORT_LIB} ${FPD_MODULE_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
