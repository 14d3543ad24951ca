# Builds the kit (Kit.cpp) as a kit developer would with Microsoft's compiler, here clang in
# Microsoft mode and lld-link: C++14, standard-call by default (/Gz), /safeseh, and without
# Microsoft's headers or runtime. kit-loaded.exe finds ConnUSBfifo.dll by name; kit-linked.exe
# links against its import library. The tests build it against the build tree; scripts/package-
# windows against the unpacked release.
#
#   cmake -DCLANG=clang++ -DLLD_LINK=lld-link -DDLLTOOL=llvm-dlltool -DINCLUDE_DIR=<the headers, as installed>
#         -DIMPORT_LIB=<ConnUSBfifo.lib> -DOUT_DIR=<folder> -P BuildKit.cmake

foreach(var CLANG LLD_LINK DLLTOOL INCLUDE_DIR IMPORT_LIB OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "BuildKit.cmake: ${var} is not set")
  endif()
endforeach()
set(kit ${CMAKE_CURRENT_LIST_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed: ${command}")
  endif()
endfunction()

set(flags --target=i686-pc-windows-msvc -std=c++14 -Xclang -fdefault-calling-conv=stdcall
  -ffreestanding -fno-exceptions -fno-rtti -O2 -Wall -Wextra -Werror -I${INCLUDE_DIR})
run(${DLLTOOL} -m i386 -k -d ${kit}/kernel32.def -l ${OUT_DIR}/kernel32.lib)
run(${CLANG} ${flags} -c ${kit}/Freestanding.cpp -o ${OUT_DIR}/Freestanding.obj)
foreach(variant loaded linked)
  set(defines "")
  set(libs ${OUT_DIR}/kernel32.lib)
  if(variant STREQUAL "linked")
    set(defines -DFPD_KIT_LINKED)
    list(APPEND libs ${IMPORT_LIB})
  endif()
  run(${CLANG} ${flags} ${defines} -c ${kit}/Kit.cpp -o ${OUT_DIR}/Kit-${variant}.obj)
  run(${LLD_LINK} /nologo /safeseh /subsystem:console /entry:KitMain /nodefaultlib
    /out:${OUT_DIR}/kit-${variant}.exe ${OUT_DIR}/Kit-${variant}.obj ${OUT_DIR}/Freestanding.obj ${libs})
endforeach()
