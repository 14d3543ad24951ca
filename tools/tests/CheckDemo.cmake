# Runs the demo with an unplug at 2 s and a replug 1 s later, and judges it by its exit code and the
# JSON object on its last line. No speed is asserted: the machines are shared.

execute_process(
  COMMAND ${TOOL} demo --seconds 6 --unplug-at 2 --replug-after 1 --json --log-dir ${LOG_DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 150)
message("${out}${err}")
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "fpdconn demo: exit code ${code}")
endif()

string(STRIP "${out}" out)
string(REGEX MATCH "[^\n]*$" json "${out}")
foreach(field frames corrupt_frames gaps_outside_loss reconnects bytes throughput_MBps seconds)
  string(JSON ${field} ERROR_VARIABLE error GET "${json}" ${field})
  if(error)
    message(FATAL_ERROR "fpdconn demo: no \"${field}\" in its last line: ${error}")
  endif()
endforeach()

if(NOT frames GREATER 0)
  message(FATAL_ERROR "fpdconn demo: no frame delivered")
endif()
if(NOT corrupt_frames EQUAL 0)
  message(FATAL_ERROR "fpdconn demo: ${corrupt_frames} corrupt frames delivered")
endif()
if(NOT gaps_outside_loss EQUAL 0)
  message(FATAL_ERROR "fpdconn demo: ${gaps_outside_loss} sequence gaps outside the loss window")
endif()
if(NOT reconnects EQUAL 1)
  message(FATAL_ERROR "fpdconn demo: ${reconnects} reconnects, expected 1")
endif()
