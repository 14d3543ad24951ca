# The headers as installed (staged in the build tree), compiled on their own:
# - each boundary header alone, as C++11 with every warning an error, by MinGW's GCC and by clang in
#   Microsoft mode without any other header (as a kit's core may build);
# - d2xx/sim/SimBus.h with windows.h (and with the vendor's ftd2xx.h, here its stand-in in vendor/)
#   in either order, by MinGW's GCC;
# - d2xx/D2xx.h with windows.h and the vendor's header in every order (Orders.cpp), by MinGW's GCC;
# - the README's complete example, by MinGW's GCC.
#
#   cmake -DCXX=<MinGW g++> -DCLANG=clang++ -DINCLUDE_DIR=<staged headers> -DWORK=<scratch folder>
#         -P CheckHeaders.cmake

cmake_policy(VERSION 3.25)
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

# d2xx/D2xx.h with windows.h and the vendor's header in every order they can come in (the vendor's
# wants windows.h before it), the vendor's from the include path or quoted from beside the kit's
# file, and alone with the vendor's on the include path: it never includes either of them
# (Orders.cpp). Each case: FIRST,SECOND,THIRD, 1 windows.h, 2 D2xx.h, 3 the vendor's.
set(orders 2,0,0 2,1,0 1,2,0 1,2,3 2,1,3 1,3,2)
foreach(order IN LISTS orders)
  string(REPLACE "," ";" order ${order})
  list(GET order 0 first)
  list(GET order 1 second)
  list(GET order 2 third)
  set(hasWindows 0)
  if(1 IN_LIST order)
    set(hasWindows 1)
  endif()
  set(hasVendor 0)
  set(vendors "<ftd2xx.h>")
  if(3 IN_LIST order)
    set(hasVendor 1)
    list(APPEND vendors "\"vendor/ftd2xx.h\"")
  endif()
  foreach(vendor IN LISTS vendors)
    set(path "")
    if(vendor STREQUAL "<ftd2xx.h>")
      set(path -I${here}/vendor)
    endif()
    compile("Orders.cpp ${first} ${second} ${third}, vendor's ${vendor}" ${CXX} -std=c++11 ${strict} -I${INCLUDE_DIR}
      ${path} -DFIRST=${first} -DSECOND=${second} -DTHIRD=${third} -DHAS_WINDOWS=${hasWindows}
      -DHAS_VENDOR=${hasVendor} "-DVENDOR=${vendor}" ${here}/Orders.cpp)
  endforeach()
endforeach()

# The README's complete example, as a kit copies it out (its lines indented by two).
file(READ ${here}/../../../packaging/windows/README.txt readme)
string(REGEX MATCH "\nA complete example\n-+\n(.*)\nOpen's parameters\n" example "${readme}")
string(REGEX REPLACE "\n  " "\n" example "\n${CMAKE_MATCH_1}")
set(exampleFile ${WORK}/ReadmeExample.cpp)
file(WRITE ${exampleFile} "${example}")
compile("the README's example" ${CXX} -std=c++11 ${strict} -Wno-unused-parameter -I${INCLUDE_DIR} ${exampleFile})

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH headers count)
message(STATUS "${count} boundary headers compile alone as C++11; SimBus.h goes with windows.h and ftd2xx.h in either order, "
  "D2xx.h in every order, the vendor's header by angle or quoted include")
