# cmake -P: renders every manual page in MAN_DIR named in PAGES with man
# (else groff), every kind of warning on, and fails on any, or on a page
# whose Japanese was lost to "?".  Skipped without either.
find_program(MAN_PROGRAM man)
find_program(GROFF_PROGRAM groff)
if(NOT MAN_PROGRAM AND NOT GROFF_PROGRAM)
  message("SKIPPED: neither man nor groff is installed")
  return()
endif()

set(problems "")
foreach(name IN LISTS PAGES)
  set(page ${MAN_DIR}/${name}.1)
  if(NOT EXISTS ${page})
    list(APPEND problems "${name}.1: missing")
    continue()
  endif()
  if(MAN_PROGRAM)
    execute_process(COMMAND ${MAN_PROGRAM} --warnings=w -E UTF-8 -l ${page}
                    OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
  else()
    execute_process(COMMAND ${GROFF_PROGRAM} -ww -z -k -man ${page}
                    OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    list(APPEND problems "${name}.1 (${status}): ${warnings}")
  endif()
  # Japanese of the help that a locale without it turned into "?".
  file(READ ${page} text)
  if(text MATCHES "\\?\\?\\?\\?")
    list(APPEND problems "${name}.1: \"????\" where the help has characters")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "manual pages with warnings:\n  ${text}")
endif()
message(STATUS "manual pages: every page renders without a warning")
