# Installs the build, builds the consumer (CMakeLists.txt here) against the installed tree through
# the CMake package alone, and runs its kit under Wine beside the installed ConnUSBfifo.dll and the
# stand-in driver.
#
#   cmake -DBUILD=<build tree> -DWORK=<scratch folder> -DKIT_DIR=<tests/windows/kit> -DDLLTOOL=llvm-dlltool
#         -DSTANDIN=<the stand-in ftd2xx.dll> -DWINE=wine -P RunConsumer.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed: ${command}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/install)
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/install
  -DFPD_KIT_DIR=${KIT_DIR} -DFPD_DLLTOOL=${DLLTOOL})
run(${CMAKE_COMMAND} --build ${WORK}/build)
file(COPY ${WORK}/install/bin/ConnUSBfifo.dll ${STANDIN} DESTINATION ${WORK}/build)
run(${WINE} ${WORK}/build/kit-package.exe)
message(STATUS "kit-package.exe, linked through find_package(ConnUSBfifo), passed")
