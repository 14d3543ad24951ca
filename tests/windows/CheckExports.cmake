# Reads the export tables with objdump -p. ConnUSBfifo.dll: a PE32 DLL for x86 that exports the
# factory functions and GetFpdConnectionStats under their plain names and the 93 D2XX functions under their standard-call
# names, nothing else, those it does not implement as forwarders to ftd2xx.dll, and needs no DLL but
# Windows' own, and of those only the functions of the allowed set below. The stand-in ftd2xx.dll:
# the D2XX functions
# under the plain names of the vendor's driver, which the hardware backend looks up.
#
#   cmake -DOBJDUMP=... -DMODULE=.../ConnUSBfifo.dll -DDRIVER=.../ftd2xx.dll -P CheckExports.cmake

# The D2XX functions of FTDI's programmer's guide and the Windows D2XX header, under their
# standard-call names: those the module implements (and the stand-in driver), and the rest, which
# ConnUSBfifo.dll forwards to the vendor's ftd2xx.dll.
set(D2XX_EXPORTS
  FT_Close@4 FT_CreateDeviceInfoList@4 FT_GetDeviceInfo@24 FT_GetDeviceInfoList@8
  FT_GetDriverVersion@8 FT_GetLibraryVersion@4 FT_GetQueueStatus@8 FT_OpenEx@12 FT_Read@16
  FT_ResetDevice@4 FT_SetBitMode@12 FT_SetEventNotification@12 FT_SetFlowControl@16
  FT_SetLatencyTimer@8 FT_SetTimeouts@12 FT_SetUSBParameters@12 FT_Write@16)
set(D2XX_FORWARDED
  FT_ClrDtr@4 FT_ClrRts@4 FT_ComPortCancelIdle@4 FT_ComPortIdle@4 FT_CyclePort@4
  FT_EEPROM_Program@28 FT_EEPROM_Read@28 FT_EE_Program@8 FT_EE_ProgramEx@24 FT_EE_Read@8
  FT_EE_ReadConfig@12 FT_EE_ReadECC@12 FT_EE_ReadEx@24 FT_EE_UARead@16 FT_EE_UASize@8
  FT_EE_UAWrite@12 FT_EE_WriteConfig@12 FT_EraseEE@4 FT_GetBitMode@8 FT_GetComPortNumber@8
  FT_GetDeviceInfoDetail@32 FT_GetEventStatus@8 FT_GetLatencyTimer@8 FT_GetModemStatus@8
  FT_GetQueueStatusEx@8 FT_GetStatus@16 FT_GetVIDPID@8 FT_IoCtl@32 FT_ListDevices@12 FT_Open@8
  FT_Purge@8 FT_ReadEE@12 FT_Reload@8 FT_Rescan@0 FT_ResetPort@4 FT_RestartInTask@4
  FT_SetBaudRate@8 FT_SetBreakOff@4 FT_SetBreakOn@4 FT_SetChars@20 FT_SetDataCharacteristics@16
  FT_SetDeadmanTimeout@8 FT_SetDivisor@8 FT_SetDtr@4 FT_SetResetPipeRetryCount@8 FT_SetRts@4
  FT_SetVIDPID@8 FT_SetWaitMask@8 FT_StopInTask@4 FT_VendorCmdGet@16 FT_VendorCmdGetEx@16
  FT_VendorCmdSet@16 FT_VendorCmdSetEx@16 FT_W32_CancelIo@4 FT_W32_ClearCommBreak@4
  FT_W32_ClearCommError@12 FT_W32_CloseHandle@4 FT_W32_CreateFile@28 FT_W32_EscapeCommFunction@8
  FT_W32_GetCommMask@8 FT_W32_GetCommModemStatus@8 FT_W32_GetCommState@8 FT_W32_GetCommTimeouts@8
  FT_W32_GetLastError@4 FT_W32_GetOverlappedResult@16 FT_W32_PurgeComm@8 FT_W32_ReadFile@20
  FT_W32_SetCommBreak@4 FT_W32_SetCommMask@8 FT_W32_SetCommState@8 FT_W32_SetCommTimeouts@8
  FT_W32_SetupComm@12 FT_W32_WaitCommEvent@12 FT_W32_WriteFile@20 FT_WaitOnMask@8 FT_WriteEE@12)

# What ConnUSBfifo.dll may import: the module's own calls, and those of the runtimes linked into it
# (MinGW's C runtime start-up, libstdc++ and libgcc in the win32 thread model, Boost.Thread). A
# security review reads this list: nothing that sets the clock, takes privileges, suspends or
# rewrites a thread, or opens, starts or ends a process. A new import fails the check until it is
# added here on purpose. Two that a review asks about, both Boost.Thread's: ResumeThread starts a
# thread it created suspended (so that its data is attached before it runs), and DuplicateHandle
# copies the current thread's handle within the current process.
set(KERNEL32_ALLOWED
  CloseHandle CreateEventA CreateEventW CreateFileW CreateMutexW CreateSemaphoreA CreateSemaphoreW
  CreateWaitableTimerA DeleteCriticalSection DuplicateHandle EnterCriticalSection FormatMessageA
  FormatMessageW FreeLibrary GetCurrentProcess GetCurrentProcessId GetCurrentThreadId
  GetFileAttributesA GetFileInformationByHandle GetLastError GetLogicalProcessorInformation
  GetModuleHandleA GetModuleHandleW GetProcAddress GetProcessHeap GetSystemInfo
  GetSystemTimeAsFileTime GetThreadPriority GetTickCount GetTimeZoneInformation HeapAlloc HeapFree
  InitializeCriticalSection InitializeCriticalSectionAndSpinCount IsDBCSLeadByteEx
  LeaveCriticalSection LoadLibraryA LoadLibraryExA LoadLibraryW LocalFree LockFileEx MoveFileExW
  MultiByteToWideChar OpenEventA OpenThread OutputDebugStringA QueryPerformanceCounter
  QueryPerformanceFrequency ReleaseMutex ReleaseSemaphore ResetEvent ResumeThread SetEvent
  SetLastError SetThreadPriority SetWaitableTimer Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue
  UnlockFileEx VirtualAlloc VirtualFree VirtualProtect VirtualQuery WaitForMultipleObjectsEx
  WaitForSingleObject WaitForSingleObjectEx WideCharToMultiByte)
set(MSVCRT_ALLOWED
  __mb_cur_max _amsg_exit _beginthreadex _close _errno _fdopen _fileno _fstat64 _get_osfhandle
  _initterm _iob _lock _lseeki64 _open_osfhandle _read _unlock _vsnwprintf _wfopen _write abort
  atoi calloc fclose fflush fopen fputc fputs free fwrite iswctype localeconv localtime malloc
  memchr memcmp memcpy memmove memset realloc setlocale setvbuf strchr strcmp strcoll strerror
  strftime strlen strncmp strncpy strpbrk strxfrm towlower towupper vfprintf wcscoll wcsftime
  wcslen wcsxfrm)

set(failures "")

# Sets <prefix>_FORMAT, <prefix>_EXPORTS (sorted), <prefix>_FORWARDED (sorted "name=dll.name" of
# the exports that are forwarders) and <prefix>_IMPORTS from objdump -p of `file`.
function(read_pe prefix file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump -p ${file} failed")
  endif()
  string(REGEX MATCH "file format [^\n]*" format "${dump}")
  # The name table: "\t[   0] Name" lines after its heading, up to the next empty line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(names "")
  set(forwarded "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.*)$" "\\1;\\2" entry "${entry}")
    list(GET entry 0 index)
    list(GET entry 1 name)
    list(APPEND names ${name})
    # The address table's entry of the same index: "[   3] +base[   4] 131428 Forwarder RVA -- dll.name".
    if(dump MATCHES "\n\t\\[ *${index}\\] \\+base\\[ *[0-9]+\\] +[0-9a-f]+ Forwarder RVA -- ([^\n]+)")
      list(APPEND forwarded "${name}=${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT names)
  list(SORT forwarded)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(TRANSFORM imports REPLACE "^DLL Name: " "")
  # Each DLL's block: its name, a heading, then "\t<vma>\t <hint>  <function>" lines.
  string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*" blocks "${dump}")
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "^DLL Name: ([^\n.]+)" dll "${block}")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" functions "${block}")
    list(TRANSFORM functions REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "")
    list(SORT functions)
    set(${prefix}_IMPORTS_${dll} "${functions}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_FORMAT "${format}" PARENT_SCOPE)
  set(${prefix}_EXPORTS "${names}" PARENT_SCOPE)
  set(${prefix}_FORWARDED "${forwarded}" PARENT_SCOPE)
  set(${prefix}_IMPORTS "${imports}" PARENT_SCOPE)
endfunction()

macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    string(APPEND failures "${what}:\n  expected: ${expected}\n  actual:   ${actual}\n")
  endif()
endmacro()

read_pe(MODULE ${MODULE})
set(expected CreateFpdConnectionObj DestroyFpdConnectionObj GetFpdConnectionStats ${D2XX_EXPORTS} ${D2XX_FORWARDED})
list(SORT expected)
expect_equal("ConnUSBfifo.dll format" "${MODULE_FORMAT}" "file format pei-i386")
expect_equal("ConnUSBfifo.dll exports" "${MODULE_EXPORTS}" "${expected}")
set(expected "")
foreach(name IN LISTS D2XX_FORWARDED)
  string(REGEX REPLACE "@[0-9]+$" "" plain ${name})
  list(APPEND expected "${name}=ftd2xx.${plain}")
endforeach()
list(SORT expected)
expect_equal("ConnUSBfifo.dll forwarders" "${MODULE_FORWARDED}" "${expected}")
list(SORT MODULE_IMPORTS CASE INSENSITIVE)
expect_equal("ConnUSBfifo.dll imports" "${MODULE_IMPORTS}" "KERNEL32.dll;msvcrt.dll")
foreach(dll KERNEL32 MSVCRT)
  set(outside "${MODULE_IMPORTS_${dll}}")
  list(REMOVE_ITEM outside ${${dll}_ALLOWED})
  expect_equal("ConnUSBfifo.dll imports from ${dll} outside the allowed set" "${outside}" "")
endforeach()

read_pe(DRIVER ${DRIVER})
set(expected ${D2XX_EXPORTS})
list(TRANSFORM expected REPLACE "@[0-9]+$" "")
list(APPEND expected StandInAttach StandInJournal StandInOpenHandles StandInPush StandInReplug StandInReset
  StandInUnplug StandInWritten)
list(SORT expected)
expect_equal("ftd2xx.dll exports" "${DRIVER_EXPORTS}" "${expected}")
expect_equal("ftd2xx.dll forwarders" "${DRIVER_FORWARDED}" "")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH MODULE_EXPORTS count)
list(LENGTH MODULE_FORWARDED forwarders)
list(LENGTH MODULE_IMPORTS_KERNEL32 kernel32)
list(LENGTH MODULE_IMPORTS_MSVCRT msvcrt)
message(STATUS "ConnUSBfifo.dll: PE32, ${count} exports as expected (${forwarders} forwarded), imports ${MODULE_IMPORTS}"
  " (${kernel32} and ${msvcrt} functions, all allowed)")
