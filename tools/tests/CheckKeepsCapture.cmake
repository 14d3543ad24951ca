# A stream that cannot open its detector leaves an earlier FILE as it was and no FILE.partial; one
# that runs replaces FILE with a capture of every byte it received: at 40 Mbytes/s the ring holds
# more than the longest packet the module delivers, which the tool must not claim whole.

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

execute_process(COMMAND ${TOOL} stream --sim --rate 40 --seconds 0.5 --out ${capture} --log-dir ${DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
file(SIZE ${capture} size)
string(REGEX MATCH "received ([0-9]+) bytes" said "${out}")
set(received "${CMAKE_MATCH_1}")
# The 64-byte header, then each block with 12 bytes of its own.
math(EXPR least "64 + 0${received}")
if(NOT code EQUAL 0 OR NOT received OR size LESS least OR EXISTS ${capture}.partial)
  message(FATAL_ERROR "a stream that ran (exit ${code}) and received ${received} bytes wrote ${size}\n${out}${err}")
endif()
