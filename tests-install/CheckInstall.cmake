# Builds the project CONSUMER against the build tree BUILD_DIR through its pkg-config file; installs
# the build tree into a fresh prefix under WORK_DIR, checks what landed there, builds CONSUMER
# against it once through find_package and once through pkg-config, runs the consumer each time;
# builds the packet handler TEMPLATE against it and plays a capture into it with the installed
# fpdconn; and removes WORK_DIR again, whatever the outcome.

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

# The build tree's pkg-config file names its staged headers and its library.
set(ENV{PKG_CONFIG_LIBDIR} ${BUILD_DIR})
unset(ENV{PKG_CONFIG_PATH})
run(${PKG_CONFIG} --cflags ConnUSBfifo)
string(REGEX MATCHALL "-I[^ \n]+" include_flags "${output}")
set(found_header OFF)
foreach(flag IN LISTS include_flags)
  string(SUBSTRING "${flag}" 2 -1 dir)
  if(EXISTS ${dir}/FpdConnection.h)
    set(found_header ON)
  endif()
endforeach()
if(NOT found_header)
  fail("pkg-config --cflags against the build tree names no folder with FpdConnection.h: ${output}")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${LIBDIR}/libConnUSBfifo.so
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoConfig.cmake
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoConfigVersion.cmake
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoTargets.cmake
  ${LIBDIR}/cmake/ConnUSBfifo/ConnUSBfifoPacketHandler.cmake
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
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/build-tree ${common} -DFIND_WITH=pkg-config)
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/cmake ${common} -DFIND_WITH=cmake -DCMAKE_PREFIX_PATH=${prefix})
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/pkg-config ${common} -DFIND_WITH=pkg-config)

foreach(way build-tree cmake pkg-config)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${way})
  run(${WORK_DIR}/${way}/consumer)
  if(NOT output MATCHES "consumer: ok")
    fail("the consumer built through ${way} said:\n${output}")
  endif()
endforeach()

# The handler template builds out of tree with the package's function, into a library that shows
# only its two factory functions.
run(${CMAKE_COMMAND} -S ${TEMPLATE} -B ${WORK_DIR}/handler ${common} "-DCMAKE_SHARED_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/handler)
set(handler ${WORK_DIR}/handler/libkithandler.so)
run(${NM} -D --defined-only ${handler})
string(REGEX MATCHALL "[^\n]+" exported "${output}")
foreach(symbol IN LISTS exported)
  if(NOT symbol MATCHES " (CreateFpdPacketHandler|DestroyFpdPacketHandler)$")
    fail("the handler library exports more than its two functions: ${symbol}")
  endif()
endforeach()
if(NOT output MATCHES "CreateFpdPacketHandler" OR NOT output MATCHES "DestroyFpdPacketHandler")
  fail("the handler library does not export its two functions:\n${output}")
endif()

if(WITH_TOOL)
  set(tool ${prefix}/${BINDIR}/fpdconn)
  run(${tool} stream --sim --rate 5 --seconds 0.3 --out ${WORK_DIR}/run.fpdcap --log-dir ${WORK_DIR})
  # Runs the installed tool in `dir`; `code` and `output` receive how it ended and what it wrote.
  function(replay_in dir)
    execute_process(COMMAND ${tool} replay ${WORK_DIR}/run.fpdcap --log-dir ${WORK_DIR} ${ARGN} WORKING_DIRECTORY ${dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
    set(code "${result}" PARENT_SCOPE)
    set(output "${out}" PARENT_SCOPE)
  endfunction()
  # A bare --handler name is a file in the working directory, never one the loader finds on its
  # search path.
  file(MAKE_DIRECTORY ${WORK_DIR}/on-path ${WORK_DIR}/elsewhere)
  file(COPY ${handler} DESTINATION ${WORK_DIR}/on-path)
  set(ENV{LD_LIBRARY_PATH} ${WORK_DIR}/on-path)
  replay_in(${WORK_DIR}/elsewhere --handler libkithandler.so)
  unset(ENV{LD_LIBRARY_PATH})
  if(NOT code STREQUAL "1" OR NOT output MATCHES "cannot load the handler library libkithandler.so")
    fail("a bare --handler name was looked up on LD_LIBRARY_PATH (exit code ${code}):\n${output}")
  endif()
  # Found there, the template's handler is given the capture and destroyed at the end (its
  # destructor reports what it saw).
  replay_in(${WORK_DIR}/on-path --handler libkithandler.so)
  if(code MATCHES "^(1|2)$" OR NOT output MATCHES "kithandler: [0-9]+ frames")
    fail("the template's handler, named bare in its folder, did not run (exit code ${code}):\n${output}")
  endif()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
