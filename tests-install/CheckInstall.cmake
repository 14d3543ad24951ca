# Installs the build tree BUILD_DIR into a fresh prefix under WORK_DIR, checks what landed there,
# builds the project CONSUMER against it once through find_package and once through pkg-config, runs
# the consumer each time, and removes WORK_DIR again, whatever the outcome.

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(fail text)
  file(REMOVE_RECURSE ${WORK_DIR})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs the command; `output` receives what it wrote.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 200)
  if(NOT code STREQUAL "0")
    fail("${ARGN}\nexit code ${code}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${LIBDIR}/libConnUSBfifo.so
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoConfig.cmake
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoConfigVersion.cmake
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoTargets.cmake
  ${LIBDIR}/pkgconfig/ConnUSBfifo.pc
  ${INCLUDEDIR}/ConnUSBfifo/FpdConnection.h
  ${INCLUDEDIR}/ConnUSBfifo/IFpdConnection.h
  ${INCLUDEDIR}/ConnUSBfifo/d2xx/D2xx.h
  ${INCLUDEDIR}/ConnUSBfifo/d2xx/ListedEeprom.h
  ${INCLUDEDIR}/ConnUSBfifo/d2xx/sim/SimBus.h)
if(WITH_TOOL)
  list(APPEND expected ${BINDIR}/fpdconn)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    fail("not installed: ${file}")
  endif()
endforeach()

if(WITH_TOOL)
  # Installed, the tool finds the library of its own tree.
  run(${prefix}/${BINDIR}/fpdconn list --sim)
  if(NOT output MATCHES "FPDSIM0001")
    fail("the installed fpdconn did not list the simulated detector:\n${output}")
  endif()
endif()

# Each way sees the scratch prefix only, so that an installation elsewhere cannot stand in for it.
# The consumer is compiled as this tree is (a sanitizer build's library needs its runtime).
set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}" -DEXPECTED_VERSION=${VERSION}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/cmake ${common} -DFIND_WITH=cmake -DCMAKE_PREFIX_PATH=${prefix})
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/pkg-config ${common} -DFIND_WITH=pkg-config)

foreach(way cmake pkg-config)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${way})
  run(${WORK_DIR}/${way}/consumer)
  if(NOT output MATCHES "consumer: ok")
    fail("the consumer built through ${way} said:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
