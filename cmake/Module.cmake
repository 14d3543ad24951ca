# The shared library ConnUSBfifo of the module's objects: libConnUSBfifo.so with the simulated bus,
# whose C++ API it exports for its users; on Windows ConnUSBfifo.dll without it, exporting what its
# .def lists, with ConnUSBfifo.lib for Microsoft's linker. Sets FPD_EXPORTS_SCRIPT (Linux), or
# FPD_MODULE_DEF and FPD_IMPORT_LIB (Windows).

if(WIN32)
  add_library(ConnUSBfifo SHARED $<TARGET_OBJECTS:connusbfifo_objects>)
else()
  add_library(ConnUSBfifo SHARED $<TARGET_OBJECTS:connusbfifo_objects> $<TARGET_OBJECTS:fpd_sim_bus>)
endif()
target_link_libraries(ConnUSBfifo PRIVATE connusbfifo_objects)
# The boundary headers are C++11; the simulated bus's header, d2xx/sim/SimBus.h, needs C++17.
target_compile_features(ConnUSBfifo INTERFACE cxx_std_17)
set_target_properties(ConnUSBfifo PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${FPD_STAGED_INCLUDE}>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ConnUSBfifo>")
install(TARGETS ConnUSBfifo EXPORT ConnUSBfifoTargets)

if(WIN32)
  # ConnUSBfifo.dll exports exactly what the .def files list: the factory functions under plain
  # names, the D2XX functions under their standard-call names (those the module does not use
  # forwarded to the vendor's driver).
  set_target_properties(ConnUSBfifo PROPERTIES PREFIX "")
  include(${CMAKE_CURRENT_LIST_DIR}/ModuleDefinition.cmake)
  set(FPD_MODULE_DEF ${CMAKE_CURRENT_BINARY_DIR}/ConnUSBfifo.def)
  fpd_module_definition(${FPD_MODULE_DEF})
  target_sources(ConnUSBfifo PRIVATE ${FPD_MODULE_DEF})
  fpd_version_resource(ConnUSBfifo ConnUSBfifo.dll "FT232H connection module of the flat-panel detector kit")
  # Microsoft's linker refuses the GNU import library with /safeseh (its default on x86): kits take
  # ConnUSBfifo.lib, made from the same .def.
  set(FPD_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/ConnUSBfifo.lib)
  add_custom_command(OUTPUT ${FPD_IMPORT_LIB}
    COMMAND ${FPD_LLVM_DLLTOOL} -m i386 -d ${FPD_MODULE_DEF} -D ConnUSBfifo.dll -l ${FPD_IMPORT_LIB}
    DEPENDS ${FPD_MODULE_DEF} VERBATIM)
  add_custom_target(ConnUSBfifo_lib ALL DEPENDS ${FPD_IMPORT_LIB})
  install(FILES ${FPD_IMPORT_LIB} ${FPD_MODULE_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
  # The exported symbols are exactly those the version script lists.
  set(FPD_EXPORTS_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/src/exports.map)
  target_link_options(ConnUSBfifo PRIVATE "LINKER:--version-script=${FPD_EXPORTS_SCRIPT}" "LINKER:--no-undefined")
  set_target_properties(ConnUSBfifo PROPERTIES LINK_DEPENDS ${FPD_EXPORTS_SCRIPT})
endif()
