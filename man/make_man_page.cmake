# cmake -P: one manual page by help2man.  HELP2MAN, PROGRAM (the executable),
# INCLUDE_FILE (the .h2m), OUTPUT.  The NAME line is the second line of the
# program's --help unless the include file gives its own [NAME].
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

set(arguments --no-info --include=${INCLUDE_FILE} --output=${OUTPUT})
file(READ ${INCLUDE_FILE} include_text)
if(NOT include_text MATCHES "\n\\[NAME\\]")
  string(REGEX MATCH "^[^\n]*\n([^\n]+)" line "${help}")
  set(summary "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\\.$" "" summary "${summary}")
  string(SUBSTRING "${summary}" 0 1 first)
  string(SUBSTRING "${summary}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  list(APPEND arguments "--name=${first}${rest}")
endif()

get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${HELP2MAN} ${arguments} ${PROGRAM} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "help2man ${PROGRAM} failed (${status}): ${errors}")
endif()
