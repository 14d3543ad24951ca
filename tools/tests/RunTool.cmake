# Runs TOOL with the arguments ARGS and fails unless its exit code matches the regular expression
# EXIT_CODE and its output (stdout and stderr together) matches the regular expression PATTERN.

execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT code MATCHES "^(${EXIT_CODE})$")
  message(FATAL_ERROR "fpdconn ${ARGS}: exit code ${code}, expected ${EXIT_CODE}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${PATTERN}")
  message(FATAL_ERROR "fpdconn ${ARGS}: the output does not match \"${PATTERN}\"\n${out}${err}")
endif()
