# connusbfifo_add_packet_handler(<name> <source>...)
#
# A kit's packet handler library, as fpdconn's --handler and other hosts load it (see
# FpdPacketHandlerLibrary.h): a shared library built from the sources with ConnUSBfifo's headers,
# and only what FPD_HANDLER_EXPORT marks (CreateFpdPacketHandler, DestroyFpdPacketHandler)
# visible outside it. The handler does not link the module: the host that loads it has it.
function(connusbfifo_add_packet_handler name)
  if(NOT ARGN)
    message(FATAL_ERROR "connusbfifo_add_packet_handler(${name}): no sources given")
  endif()
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:ConnUSBfifo::ConnUSBfifo,INTERFACE_INCLUDE_DIRECTORIES>)
  # The boundary headers need C++11.
  target_compile_features(${name} PRIVATE cxx_std_11)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
