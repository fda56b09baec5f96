# cmake -P: one manual page by help2man.  HELP2MAN, GZIP, PROGRAM (the
# executable), INCLUDE_FILE (the .h2m), OUTPUT (and OUTPUT.gz beside it,
# compressed without a name or time stamp, so that builds give equal bytes).  The NAME line is the second line of the
# program's --help unless the include file gives its own [NAME].
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${PROGRAM} --help OUTPUT_VARIABLE help
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# In a UTF-8 locale, or help2man writes each Japanese character of the help
# and of the include file as "?".
set(arguments --no-info --locale=C.UTF-8 --include=${INCLUDE_FILE} --output=${OUTPUT})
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
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} ${arguments} ${PROGRAM}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "help2man ${PROGRAM} failed (${status}): ${errors}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT} ${OUTPUT}.gz)
  message(FATAL_ERROR "gzip ${OUTPUT} failed (${status})")
endif()
