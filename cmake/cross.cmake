# A native build that drives a cross build: the program is built with the
# toolchain file WORKSHEET_CROSS (statically, so that it needs nothing beside
# it), the native test suite runs it under the toolchain's emulator, and the
# download for its platform is made from it.
include(ExternalProject)

# The toolchain file's settings, read in a scope of their own so that they do
# not touch this native build.
function(read_toolchain file)
  include(${file})
  set(cross_system ${CMAKE_SYSTEM_NAME} PARENT_SCOPE)
  set(cross_processor ${CMAKE_SYSTEM_PROCESSOR} PARENT_SCOPE)
  set(cross_strip ${CMAKE_STRIP} PARENT_SCOPE)
  set(cross_emulator ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
endfunction()
read_toolchain(${WORKSHEET_CROSS})
foreach(tool cross_strip cross_emulator)
  find_program(found_${tool} ${${tool}} NO_CACHE)
  if(NOT found_${tool})
    message(FATAL_ERROR "${${tool}} (from ${WORKSHEET_CROSS}) is not installed: "
                        ".ci/run installs the Debian packages that it comes from")
  endif()
endforeach()

set(WORKSHEET_CROSS_CXX_FLAGS "-O2" CACHE STRING "Compiler flags of the cross build")
set(WORKSHEET_CROSS_LINKER_FLAGS "" CACHE STRING "Linker flags of the cross build")
set(WORKSHEET_CROSS_LEARNERS OFF)
set(cross_dir ${PROJECT_BINARY_DIR}/cross)
# The tests are on unless BUILD_TESTING says otherwise (CTest, which sets it,
# comes after this file).
set(cross_testing ON)
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  set(cross_testing OFF)
endif()
if(cross_system STREQUAL "Windows")
  set(WORKSHEET_CROSS_LEARNERS ${cross_testing})
  set(worksheet_target windows)
  set(worksheet_program ${cross_dir}/worksheet.exe)
  set(cross_checker ${cross_dir}/check/worksheet-check.exe)
  # The learner programs too: the checker's own tests run it on them, under Wine.
  set(cross_learners ${cross_dir}/tests/learners)
  set(cross_targets worksheet worksheet-check)
  if(cross_testing)
    foreach(fault none ten_lines hang crash flood not_text markup background)
      list(APPEND cross_targets learner_${fault})
    endforeach()
  endif()
  set(archive zip-${cross_processor}=${worksheet_program},${cross_checker})
  set(worksheet_archive worksheet-${PROJECT_VERSION}-windows-${cross_processor}.zip)
  set(cross_linker_flags "") # a PE program's hardening (ASLR, DEP) is the linker's default
else()
  # A Linux download also holds the checker, built for the same platform.
  set(worksheet_program ${cross_dir}/worksheet)
  set(cross_checker ${cross_dir}/check/worksheet-check)
  set(cross_targets worksheet worksheet-check)
  set(archive tar-${cross_processor}=${worksheet_program},${cross_checker})
  set(worksheet_archive worksheet-${PROJECT_VERSION}-linux-${cross_processor}.tar.gz)
  set(cross_linker_flags ${WORKSHEET_CROSS_LINKER_FLAGS})
endif()
set(worksheet_program_target cross)
set(worksheet_launcher ${found_cross_emulator})

ExternalProject_Add(cross
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${cross_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${WORKSHEET_CROSS}
    -DCMAKE_BUILD_TYPE=None
    -DCMAKE_CXX_FLAGS=${WORKSHEET_CROSS_CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${cross_linker_flags}
    -DWORKSHEET_STATIC=ON
    -DBUILD_TESTING=OFF
    -DWORKSHEET_LEARNERS=${WORKSHEET_CROSS_LEARNERS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${cross_dir} --target ${cross_targets}
  BUILD_BYPRODUCTS ${worksheet_program} ${cross_checker}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

set(downloads ${PROJECT_BINARY_DIR}/${worksheet_archive} ${PROJECT_BINARY_DIR}/SHA256SUMS)
add_custom_command(OUTPUT ${downloads}
  COMMAND ${CMAKE_COMMAND} -E env STRIP=${found_cross_strip}
    sh ${PROJECT_SOURCE_DIR}/packaging/artefacts.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
    ${PROJECT_VERSION} ${archive}
  DEPENDS cross ${worksheet_program} ${cross_checker} ${download_sources}
  COMMENT "Making the ${cross_system} ${cross_processor} download and SHA256SUMS"
  VERBATIM)
add_custom_target(artefacts ALL DEPENDS ${downloads})

# `cmake --install` of a cross build installs the cross-built programs.
install(PROGRAMS ${worksheet_program} ${cross_checker} DESTINATION ${CMAKE_INSTALL_BINDIR})
