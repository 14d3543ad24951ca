# Reads the export tables with objdump -p. ConnUSBfifo.dll: a PE32 DLL for x86 that exports the
# factory functions under their plain names and the D2XX functions under their standard-call names,
# nothing else, and needs no DLL but Windows' own. The stand-in ftd2xx.dll: the D2XX functions
# under the plain names of the vendor's driver, which the hardware backend looks up.
#
#   cmake -DOBJDUMP=... -DMODULE=.../ConnUSBfifo.dll -DDRIVER=.../ftd2xx.dll -P CheckExports.cmake

set(D2XX_EXPORTS
  FT_Close@4 FT_CreateDeviceInfoList@4 FT_GetDeviceInfo@24 FT_GetDeviceInfoList@8 FT_GetDriverVersion@8
  FT_GetLibraryVersion@4 FT_GetQueueStatus@8 FT_OpenEx@12 FT_Read@16 FT_ResetDevice@4 FT_SetBitMode@12
  FT_SetEventNotification@12 FT_SetFlowControl@16 FT_SetLatencyTimer@8 FT_SetTimeouts@12
  FT_SetUSBParameters@12 FT_Write@16)

set(failures "")

# Sets <prefix>_FORMAT, <prefix>_EXPORTS (sorted) and <prefix>_IMPORTS from objdump -p of `file`.
function(read_pe prefix file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump -p ${file} failed")
  endif()
  string(REGEX MATCH "file format [^\n]*" format "${dump}")
  # The name table: "\t[   0] Name" lines after its heading, up to the next empty line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${table}")
  list(TRANSFORM names REPLACE "^\\[ *[0-9]+\\] " "")
  list(SORT names)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(TRANSFORM imports REPLACE "^DLL Name: " "")
  set(${prefix}_FORMAT "${format}" PARENT_SCOPE)
  set(${prefix}_EXPORTS "${names}" PARENT_SCOPE)
  set(${prefix}_IMPORTS "${imports}" PARENT_SCOPE)
endfunction()

macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    string(APPEND failures "${what}:\n  expected: ${expected}\n  actual:   ${actual}\n")
  endif()
endmacro()

read_pe(MODULE ${MODULE})
set(expected CreateFpdConnectionObj DestroyFpdConnectionObj ${D2XX_EXPORTS})
list(SORT expected)
expect_equal("ConnUSBfifo.dll format" "${MODULE_FORMAT}" "file format pei-i386")
expect_equal("ConnUSBfifo.dll exports" "${MODULE_EXPORTS}" "${expected}")
list(SORT MODULE_IMPORTS CASE INSENSITIVE)
expect_equal("ConnUSBfifo.dll imports" "${MODULE_IMPORTS}" "KERNEL32.dll;msvcrt.dll")

read_pe(DRIVER ${DRIVER})
set(expected ${D2XX_EXPORTS})
list(TRANSFORM expected REPLACE "@[0-9]+$" "")
list(APPEND expected StandInAttach StandInJournal StandInOpenHandles StandInPush StandInReplug StandInReset
  StandInUnplug StandInWritten)
list(SORT expected)
expect_equal("ftd2xx.dll exports" "${DRIVER_EXPORTS}" "${expected}")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH MODULE_EXPORTS count)
message(STATUS "ConnUSBfifo.dll: PE32, ${count} exports as expected, imports ${MODULE_IMPORTS}")
