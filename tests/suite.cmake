# The checker's own tests (included by CMakeLists.txt beside this file): the
# learner and hostile programs, the test programs, and the tier of each test.
find_package(GTest REQUIRED) # Debian package libgtest-dev
find_package(nlohmann_json REQUIRED)
add_subdirectory(learners)
if(NOT WIN32)
  add_subdirectory(hostile)
endif()

add_executable(checker_tests checker_test.cpp contain_test.cpp)
target_compile_features(checker_tests PRIVATE cxx_std_17)
target_link_libraries(checker_tests PRIVATE GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(checker_tests PRIVATE
  CHECKER="$<TARGET_FILE:worksheet-check>"
  REFERENCE="$<TARGET_FILE:worksheet>"
  LEARNERS="${CMAKE_CURRENT_BINARY_DIR}/learners"
  LEARNERS_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/learners"
  HOSTILE="${CMAKE_CURRENT_BINARY_DIR}/hostile"
  HOSTILE_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/hostile"
  REFERENCE="$<TARGET_FILE:worksheet>"
  WORK="${CMAKE_CURRENT_BINARY_DIR}/contain-work"
  CACHE="${checker_cache}"
  PYTHON3="${PYTHON3}")
add_dependencies(checker_tests worksheet-check worksheet)
add_dependencies(checker_tests ${learner_targets} ${hostile_targets})
if(language_commands) # the correct worksheets in other languages (WORKSHEET_LANGUAGES)
  target_compile_definitions(checker_tests PRIVATE LEARNER_LANGUAGES ${language_commands})
endif()

# The model and the random inputs, tested on their own.
add_executable(model_tests model_test.cpp)
target_compile_features(model_tests PRIVATE cxx_std_17)
target_link_libraries(model_tests PRIVATE worksheet-check_parts GTest::gtest_main)

# The diagnosis, on plain strings.
add_executable(diagnose_tests diagnose_test.cpp)
target_compile_features(diagnose_tests PRIVATE cxx_std_17)
target_link_libraries(diagnose_tests PRIVATE worksheet-check_parts GTest::gtest_main)

# The runner's step machine, and run() on small shell programs.
add_executable(runner_tests runner_test.cpp)
target_compile_features(runner_tests PRIVATE cxx_std_17)
target_link_libraries(runner_tests PRIVATE worksheet-check_parts GTest::gtest_main Threads::Threads)

include(GoogleTest)
# Each test has a tier (a label), so that a preset runs the tiers that its
# build adds something to (see CMakePresets.json): `unit`, the parts of the
# checker on their own; `smoke`, a few whole checks that go through every part
# (the options, the runner, the containment, the judge, the diagnosis, every
# format); `checker`, all of these and the rest: every learner, language,
# hostile program and class.
set(smoke_tests "Correct.CWithStdioPassesEveryCheck:Learner/Faults.*:Learner/Findings.*/NoFlush:\
Learner/Findings.*/TrailingSpace:Report.*:Inputs.ALongName*:Formats.*:Checker/Options.*:\
Checker/NothingChecked.*:Hostile/Ways.*:Bounds.AFloodKeepsTheCheckerSmall:RandomInputs.TheSameSeed*")
# Plain names (no "# GetParam() = ..." suffix), so that `ctest -R` takes them as they are.
gtest_discover_tests(checker_tests NO_PRETTY_VALUES TEST_PREFIX checker.
  TEST_FILTER ${smoke_tests}
  PROPERTIES ENVIRONMENT LOCPATH=${locale_dir} LABELS checker.smoke FIXTURES_REQUIRED locales)
gtest_discover_tests(checker_tests NO_PRETTY_VALUES TEST_PREFIX checker.
  TEST_FILTER -Learner/Languages.*:${smoke_tests}
  PROPERTIES ENVIRONMENT LOCPATH=${locale_dir} LABELS checker FIXTURES_REQUIRED locales)
# The correct programs in other languages run every check each, many at once:
# one of them at a time, beside the other tests.
gtest_discover_tests(checker_tests NO_PRETTY_VALUES TEST_PREFIX checker.
  TEST_FILTER Learner/Languages.*
  PROPERTIES ENVIRONMENT LOCPATH=${locale_dir} LABELS checker RESOURCE_LOCK languages
  FIXTURES_REQUIRED locales)
foreach(unit model_tests diagnose_tests runner_tests)
  gtest_discover_tests(${unit} NO_PRETTY_VALUES TEST_PREFIX checker. PROPERTIES LABELS checker.unit)
endforeach()

if(PYTHON3)
  add_test(NAME checker.Formats.JunitAndJsonParseWithPython
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/junit_check.py
      $<TARGET_FILE:worksheet-check> $<TARGET_FILE:learner_not_text>)
  set_tests_properties(checker.Formats.JunitAndJsonParseWithPython PROPERTIES LABELS checker)
  add_test(NAME checker.Formats.EveryFormatParsesAndKeepsItsLimits
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/formats_check.py
      $<TARGET_FILE:worksheet-check> $<TARGET_FILE:learner_not_text> $<TARGET_FILE:learner_flood>
      $<TARGET_FILE:learner_control_bytes>)
  set_tests_properties(checker.Formats.EveryFormatParsesAndKeepsItsLimits PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir})
endif()

# The HTML report in a real browser (Debian package chromium-headless-shell).
find_program(CHROMIUM NAMES chromium-headless-shell chromium)
if(PYTHON3 AND CHROMIUM)
  add_test(NAME checker.Formats.HtmlRendersAndNothingActs
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/html_check.py ${CHROMIUM}
      $<TARGET_FILE:worksheet-check> $<TARGET_FILE:learner_line_as_name>
      $<TARGET_FILE:learner_markup> $<TARGET_FILE:learner_ends_after_name>
      $<TARGET_FILE:learner_control_bytes> ${CMAKE_CURRENT_BINARY_DIR}/report.png)
  set_tests_properties(checker.Formats.HtmlRendersAndNothingActs PROPERTIES LABELS checker
    ENVIRONMENT LOCPATH=${locale_dir})
else()
  message(STATUS "No chromium-headless-shell: the HTML report is not tested in a browser")
endif()

# A class's folder of submissions graded in one command.
if(PYTHON3)
  if(NOT CHROMIUM)
    set(CHROMIUM "")
  endif()
  add_test(NAME checker.Class.EverySubmissionHasItsRow
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/class_check.py $<TARGET_FILE:worksheet-check>
      ${CMAKE_CURRENT_SOURCE_DIR}/class "${CHROMIUM}" ${CMAKE_CURRENT_BINARY_DIR}/class.png)
  set_tests_properties(checker.Class.EverySubmissionHasItsRow PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir})
endif()

# A class graded in parts on many machines, put together, stopped and resumed:
# the same grades as one whole run.
if(PYTHON3)
  add_test(NAME checker.Class.PartsMergeAndResume
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/shards_check.py $<TARGET_FILE:worksheet-check>
      ${CMAKE_CURRENT_SOURCE_DIR}/class)
  set_tests_properties(checker.Class.PartsMergeAndResume PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir})
endif()

# The pool of workers that a class's checks share: tokens given back, and
# neither the pool's variable nor its pipe reach a build or a program.
if(PYTHON3 AND NOT WIN32)
  add_test(NAME checker.Class.ChecksShareOnePool
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/pool_check.py $<TARGET_FILE:worksheet-check>
      ${CMAKE_CURRENT_SOURCE_DIR}/learners/worksheet.c ${CMAKE_CURRENT_SOURCE_DIR}/class)
  set_tests_properties(checker.Class.ChecksShareOnePool PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir})
endif()

# A class graded in shards by doc/slurm-class.sh on a Slurm cluster of one node
# that the test starts on 127.0.0.1 (Debian packages slurm-wlm and munge, as
# root; skipped otherwise, but in CI where the packages are missing).
if(PYTHON3 AND NOT WIN32)
  add_test(NAME checker.Class.ShardsOnASlurmCluster
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/slurm_check.py $<TARGET_FILE:worksheet-check>
      ${CMAKE_CURRENT_SOURCE_DIR}/class ${PROJECT_SOURCE_DIR}/doc/slurm-class.sh
      ${CMAKE_CURRENT_BINARY_DIR}/slurm)
  set_tests_properties(checker.Class.ShardsOnASlurmCluster PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir} SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED locales RESOURCE_LOCK slurm TIMEOUT 3600)
endif()

# The scores of a class follow its mistakes: a slip costs what it breaks, once.
if(PYTHON3)
  add_test(NAME checker.Class.ScoresFollowTheMistakes
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scores_check.py $<TARGET_FILE:worksheet-check>
      ${CMAKE_CURRENT_SOURCE_DIR}/learners/worksheet.c)
  set_tests_properties(checker.Class.ScoresFollowTheMistakes PROPERTIES
    LABELS checker ENVIRONMENT LOCPATH=${locale_dir})
endif()

# The manual lists the checker's groups and the recipes of its languages, and each language's
# learner is graded in a class by its own recipe.
if(PYTHON3)
  add_test(NAME checker.Manual.ListsTheGroupsAndLanguagesOfTheChecker
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/manual_lists.py $<TARGET_FILE:worksheet-check>
      ${PROJECT_SOURCE_DIR}/doc/worksheet-check.1)
  set_tests_properties(checker.Manual.ListsTheGroupsAndLanguagesOfTheChecker PROPERTIES LABELS checker.smoke)
  # The session and the reports that the README, the guide and the manual show are real runs'.
  add_test(NAME checker.Docs.ShowTheSessionAndReportsOfRealRuns
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/doc_reports.py $<TARGET_FILE:worksheet-check>
      $<TARGET_FILE:worksheet> ${CMAKE_CURRENT_BINARY_DIR}/learners ${PROJECT_SOURCE_DIR})
  set_tests_properties(checker.Docs.ShowTheSessionAndReportsOfRealRuns PROPERTIES
    LABELS checker.smoke ENVIRONMENT LOCPATH=${locale_dir})
  if(WORKSHEET_LANGUAGES)
    add_test(NAME checker.Class.EachLanguageIsGradedByItsRecipe
      COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/class_languages.py
        $<TARGET_FILE:worksheet-check> ${CMAKE_CURRENT_SOURCE_DIR}/learners)
    set_tests_properties(checker.Class.EachLanguageIsGradedByItsRecipe PROPERTIES
      LABELS checker ENVIRONMENT LOCPATH=${locale_dir} RESOURCE_LOCK languages
      SKIP_RETURN_CODE 77 FIXTURES_REQUIRED locales)
  endif()
endif()

# The checker's parts under valgrind's memcheck too, in the build that runs it.
if(WORKSHEET_MEMCHECK)
  foreach(unit model_tests diagnose_tests runner_tests)
    add_test(NAME memcheck.${unit} COMMAND ${VALGRIND} -q --error-exitcode=1 --leak-check=full
      --errors-for-leak-kinds=definite $<TARGET_FILE:${unit}>)
    set_tests_properties(memcheck.${unit} PROPERTIES LABELS memcheck)
  endforeach()
endif()
