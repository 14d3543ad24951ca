# A stream that cannot open its detector leaves an earlier FILE as it was and no FILE.partial; one
# that runs replaces FILE.

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(capture ${DIR}/capture.bin)
file(WRITE ${capture} "an earlier capture")

execute_process(COMMAND ${TOOL} stream --serial NOSUCHDETECT --seconds 1 --out ${capture} --log-dir ${DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
file(READ ${capture} kept)
if(NOT code EQUAL 1 OR NOT kept STREQUAL "an earlier capture" OR EXISTS ${capture}.partial)
  message(FATAL_ERROR "a failed stream (exit ${code}) left \"${kept}\" in the capture\n${out}${err}")
endif()

execute_process(COMMAND ${TOOL} stream --sim --rate 1 --seconds 0.5 --out ${capture} --log-dir ${DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
file(SIZE ${capture} size)
if(NOT code EQUAL 0 OR size LESS_EQUAL 18 OR EXISTS ${capture}.partial)
  message(FATAL_ERROR "a stream that ran (exit ${code}) wrote ${size} bytes\n${out}${err}")
endif()
