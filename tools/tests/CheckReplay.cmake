# fpdconn's bench end to end, one CASE at a time, judged by the JSON line each run ends with:
# "capture" makes the capture in DIR that the other cases replay. No speed is asserted: the slow
# handler sleeps 3 ms a packet, which no machine makes fast enough for 40 Mbytes/s.

cmake_minimum_required(VERSION 3.25)
set(capture ${DIR}/capture.fpdcap)

# Runs fpdconn with ARGN, fails unless its exit status matches `expected` (a regular expression), and
# sets `json` to its last line of standard output and `output` to all it wrote.
function(run_expecting expected)
  # Each case logs to a folder of its own: they run side by side.
  file(MAKE_DIRECTORY ${DIR}/${CASE})
  execute_process(COMMAND ${TOOL} ${ARGN} --log-dir ${DIR}/${CASE} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 120)
  message("fpdconn ${ARGN}\n${out}${err}")
  if(NOT code MATCHES "^(${expected})$")
    message(FATAL_ERROR "fpdconn ${ARGN}: exit code ${code}, expected ${expected}")
  endif()
  string(STRIP "${out}" out)
  string(REGEX MATCH "[^\n]*$" last "${out}")
  set(json "${last}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

function(run)
  run_expecting(0 ${ARGN})
  set(json "${json}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# For the cases that judge what the handler was given rather than whether it kept up, which depends
# on the machine (and its sanitizers): any verdict's exit status, 0 or 3 to 8.
function(run_any_verdict)
  run_expecting("[03-8]" ${ARGN})
  set(json "${json}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect json field comparison value)
  string(JSON actual ERROR_VARIABLE error GET "${json}" ${field})
  if(error)
    message(FATAL_ERROR "no ${field} in ${json}")
  endif()
  if(NOT actual ${comparison} ${value})
    message(FATAL_ERROR "${field} is ${actual}, expected ${comparison} ${value}")
  endif()
endfunction()

if(CASE STREQUAL "capture")
  # Live: what the recording handler took from the simulated detector, and the capture of it.
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
  set(ENV{FPD_TEST_RECORD} ${DIR}/live.bin)
  set(ENV{FPD_TEST_DESTROYED} ${DIR}/stream.destroyed)
  run(stream --sim --rate 10 --seconds 1 --out ${capture} --handler ${RECORDING})
  if(NOT EXISTS ${DIR}/stream.destroyed)
    message(FATAL_ERROR "stream never gave the handler back to its library's DestroyFpdPacketHandler")
  endif()
  file(SIZE ${DIR}/live.bin live_size)
  if(live_size EQUAL 0)
    message(FATAL_ERROR "the live run delivered nothing")
  endif()
endif()

if(CASE STREQUAL "byte_exact")
  # Replayed, as recorded and paced: the handler is given the same packets, byte for byte.
  file(SIZE ${DIR}/live.bin live_size)
  foreach(pace "--as-recorded" "--rate;40")
    string(MAKE_C_IDENTIFIER "replayed${pace}" name)
    set(ENV{FPD_TEST_RECORD} ${DIR}/${name}.bin)
    set(ENV{FPD_TEST_DESTROYED} ${DIR}/${name}.destroyed)
    file(REMOVE ${DIR}/${name}.destroyed)
    run_any_verdict(replay ${capture} ${pace} --handler ${RECORDING} --json)
    if(NOT EXISTS ${DIR}/${name}.destroyed)
      message(FATAL_ERROR "replay ${pace} never gave the handler back to its library's DestroyFpdPacketHandler")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/live.bin ${DIR}/${name}.bin RESULT_VARIABLE differ)
    if(differ)
      file(SIZE ${DIR}/${name}.bin replayed_size)
      message(FATAL_ERROR "replayed ${pace}, the handler was given ${replayed_size} bytes unlike the ${live_size} live")
    endif()
    expect("${json}" dropped_bytes EQUAL 0)
  endforeach()
  unset(ENV{FPD_TEST_RECORD})
  unset(ENV{FPD_TEST_DESTROYED})
endif()

if(CASE STREQUAL "faults")
  # Each fault shows in the report; the timeline is well-formed XML and holds its series, ticks,
  # reference lines and markers.
  set(svg ${DIR}/${CASE}/timeline.svg)
  run_any_verdict(replay ${capture} --unplug-at 0.2 --replug-after 0.3 --stall-at 0.1 --stall-ms 100
      --short-reads 4096 --timeline ${svg} --json)
  string(JSON losses LENGTH "${json}" loss_windows_seconds)
  string(JSON stalls LENGTH "${json}" stalls_seconds)
  if(NOT losses EQUAL 1 OR NOT stalls EQUAL 1)
    message(FATAL_ERROR "${losses} loss windows and ${stalls} stalls reported, expected one each")
  endif()
  expect("${json}" short_reads_bytes EQUAL 4096)
  if(NOT output MATCHES "loss windows +[0-9.]+ s to [0-9.]+ s\n  host stalls +[0-9.]+ s to [0-9.]+ s\n  short reads +every FT_Read at most 4096 bytes")
    message(FATAL_ERROR "the summary does not show the loss window, the stall and the short reads")
  endif()
  # The unplug cuts a frame; the sample handler finds the next one.
  expect("${json}" dropped_bytes GREATER 0)
  expect("${json}" resyncs GREATER 0)
  execute_process(COMMAND ${XMLLINT} --noout ${svg} RESULT_VARIABLE invalid ERROR_VARIABLE why)
  if(invalid)
    message(FATAL_ERROR "the timeline is not well-formed XML: ${why}")
  endif()
  # Counted by XPath: the series drawn, the ticks, the reference lines, a marker for each event.
  function(count_in_svg xpath minimum what)
    execute_process(COMMAND ${XMLLINT} --xpath "count(${xpath})" ${svg} OUTPUT_VARIABLE found ERROR_VARIABLE why)
    if(NOT found GREATER_EQUAL ${minimum})
      message(FATAL_ERROR "the timeline has ${found} ${what}, expected at least ${minimum} (${why})")
    endif()
  endfunction()
  foreach(series delivered-rate dropped-rate ring-fill parse-time receive-time)
    count_in_svg("//*[local-name()='path' and @id='${series}' and starts-with(@d,'M')]" 1 "${series} series")
  endforeach()
  count_in_svg("//*[@class='tick-x']" 3 "time ticks")
  count_in_svg("//*[@class='tick-y']" 15 "value ticks")
  count_in_svg("//*[@class='grid-x']" 15 "time grid lines")
  foreach(reference nominal-rate ring-capacity callback-budget)
    count_in_svg("//*[@class='reference' and @data-reference='${reference}']" 1 "${reference} lines")
  endforeach()
  foreach(event unplug lost replug connected stall)
    count_in_svg("//*[@class='marker' and @data-event='${event}']" 1 "${event} markers")
  endforeach()
  count_in_svg("//*[@class='loss']" 1 "loss windows shaded")
  count_in_svg("//*[@class='stall']" 1 "stalls shaded")
endif()

if(CASE STREQUAL "slow")
  # A handler far too slow for the rate is said to be, and the exit status says so.
  run_expecting(3 replay ${capture} --rate 40 --handler ${SLOW} --json)
  expect("${json}" too_slow STREQUAL ON)  # CMake reads JSON true as ON
  expect("${json}" verdict STREQUAL too_slow)
  if(NOT output MATCHES "TOO SLOW")
    message(FATAL_ERROR "the summary does not say the handler is too slow")
  endif()
endif()

if(CASE STREQUAL "trusting")
  # A handler that trusts the stream never rejects a byte, and after a cut reads a length out of a
  # payload and waits for the packet it announced. That length is almost always over 64 KiB, which
  # the module skips a byte at a time, so the handler gets back in step instead of waiting for ever:
  # it delivers most of what the sample handler does. The cut is a data fault at a fixed offset,
  # where an unplug's would depend on timing, so both runs see the same bytes.
  run_any_verdict(replay ${capture} --cut-at 100000:5000 --json)
  string(JSON sample_packets GET "${json}" packets)
  expect("${json}" resyncs GREATER 0)
  run_any_verdict(replay ${capture} --cut-at 100000:5000 --handler ${TRUSTING} --json)
  expect("${json}" oversized_packets GREATER 0)
  math(EXPR half "${sample_packets} / 2")
  expect("${json}" packets GREATER ${half})
endif()
