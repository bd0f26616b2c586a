# Read by ctest as it starts: one test for each check that worksheet-check
# makes, run on this build's program, or on $WORKSHEET_BIN (started by
# $WORKSHEET_LAUNCHER, an emulator, when that is set). The variables come from
# checks_include.cmake, which the build writes.
set(program ${default_program})
if(NOT "$ENV{WORKSHEET_BIN}" STREQUAL "")
  set(program $ENV{WORKSHEET_BIN})
endif()
set(launcher ${default_launcher})
if(NOT "$ENV{WORKSHEET_LAUNCHER}" STREQUAL "")
  set(launcher $ENV{WORKSHEET_LAUNCHER})
endif()

execute_process(COMMAND ${checker} --list ${check_flags}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  # Not built yet, or broken: one test that fails and says so.
  add_test(check.list ${checker} --list ${check_flags})
  return()
endif()
string(REPLACE ";" "," listing "${listing}")
string(REGEX MATCHALL "[^\n]+" rows "${listing}")
# A skip is a skip only where the build expects it (WORKSHEET_EXPECTED_SKIPS);
# anywhere else a check that did not run fails.
set(skipped "^0 passed, 0 failed, 1 skipped|\n0 passed, 0 failed, 1 skipped")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^[^ ]+" id "${row}")
  add_test(check.${id} ${checker} --only ${id} ${check_flags} -- ${launcher} ${program})
  set_tests_properties(check.${id} PROPERTIES ENVIRONMENT "${check_environment}" LABELS program)
  list(FIND expected_skips ${id} expected) # (no IN_LIST: ctest reads this file with no policies set)
  if(expected GREATER -1)
    set_tests_properties(check.${id} PROPERTIES SKIP_REGULAR_EXPRESSION "${skipped}")
  else()
    set_tests_properties(check.${id} PROPERTIES FAIL_REGULAR_EXPRESSION "${skipped}")
  endif()
  if(id MATCHES "^locale\\." OR check_fixture STREQUAL "wine")
    set_tests_properties(check.${id} PROPERTIES FIXTURES_REQUIRED ${check_fixture})
  endif()
endforeach()
