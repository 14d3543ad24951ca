# ConnUSBfifo.dll's module-definition file, one for the linker, the import library and the release:
# the factory functions (platform/ConnUSBfifo.def), the D2XX functions the module implements
# (platform/d2xx/D2xx.def, which the tests' stand-in driver shares) and those it forwards to the
# vendor's driver (platform/d2xx/ftd2xx/Forwarded.def).
function(fpd_module_definition output)
  set(parts platform/ConnUSBfifo.def platform/d2xx/D2xx.def platform/d2xx/ftd2xx/Forwarded.def)
  set(text "LIBRARY ConnUSBfifo.dll\nEXPORTS\n")
  foreach(part IN LISTS parts)
    file(STRINGS ${PROJECT_SOURCE_DIR}/${part} entries REGEX "^ +[A-Za-z_]")
    list(JOIN entries "\n" entries)
    string(APPEND text "; ${part}\n${entries}\n")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${part})
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
endfunction()
