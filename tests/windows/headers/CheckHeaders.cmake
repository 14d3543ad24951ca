# The headers as installed (staged in the build tree), compiled on their own:
# - each boundary header alone, as C++11 with every warning an error, by MinGW's GCC and by clang in
#   Microsoft mode without any other header (as a kit's core may build);
# - d2xx/sim/SimBus.h with windows.h (and with the vendor's ftd2xx.h, here its stand-in in vendor/)
#   in either order, by MinGW's GCC.
#
#   cmake -DCXX=<MinGW g++> -DCLANG=clang++ -DINCLUDE_DIR=<staged headers> -P CheckHeaders.cmake

set(failures "")
function(compile what)
  execute_process(COMMAND ${ARGN} -fsyntax-only RESULT_VARIABLE failed ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
  if(failed)
    set(failures "${failures}${what}:\n${errors}\n" PARENT_SCOPE)
  endif()
endfunction()

set(strict -Wall -Wextra -pedantic -Werror)
file(GLOB headers ${INCLUDE_DIR}/*.h)
foreach(header IN LISTS headers)
  cmake_path(GET header FILENAME name)
  # Included by an otherwise empty file, as a kit's first include.
  compile("${name} as C++11 (MinGW)" ${CXX} -std=c++11 ${strict} -include ${header} -x c++ /dev/null)
  compile("${name} as C++11 (Microsoft mode)" ${CLANG} --target=i686-pc-windows-msvc -ffreestanding
    -std=c++11 ${strict} -include ${header} -x c++ /dev/null)
endforeach()

set(here ${CMAKE_CURRENT_LIST_DIR})
foreach(order WindowsFirst D2xxFirst)
  compile("${order}.cpp" ${CXX} -std=c++17 ${strict} -I${INCLUDE_DIR} ${here}/${order}.cpp)
endforeach()
foreach(order VendorFirst VendorAfter)
  compile("${order}.cpp" ${CXX} -std=c++17 ${strict} -I${INCLUDE_DIR} -I${here}/vendor ${here}/${order}.cpp)
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH headers count)
message(STATUS "${count} boundary headers compile alone as C++11; SimBus.h goes with windows.h and ftd2xx.h in either order")
