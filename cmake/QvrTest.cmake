# Test helpers: GoogleTest from Debian's sources, built with the toolchain,
# and one function that declares a test program.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# What makes a GoogleTest entry pass or fail: its output, not its exit code.
# Under Wine a process whose exit crashes on another thread exits 0, so an
# entry passes only on GoogleTest's success line, and fails on a crash report
# of the test main, on Wine's own report of an unhandled exception, or on a
# failed test (with a pass pattern set CTest ignores the exit code, so these
# are what fail a crash after the success line). One alternation each: a list
# would not survive the generated discovery files. The skip pattern that
# discovery adds stays in force. A discovered entry runs one test; an entry
# that runs a whole program must have run at least one ("0 tests" is what a
# filter matching nothing passes with).
set(QVR_GTEST_PASS_PATTERN [=[\[  PASSED  \] 1 test\.]=])
set(QVR_GTEST_PROGRAM_PASS_PATTERN [=[\[  PASSED  \] [1-9][0-9]* tests?\.]=])
set(QVR_GTEST_FAIL_PATTERN [=[QVR-CRASH:|wine: Unhandled|\[  FAILED  \]]=])

# Gives one entry that runs a whole GoogleTest program (or a filtered part of
# it) the project's outcome rules.
function(qvr_gtest_outcome test)
  set_tests_properties(${test} PROPERTIES
    PASS_REGULAR_EXPRESSION "${QVR_GTEST_PROGRAM_PASS_PATTERN}"
    FAIL_REGULAR_EXPRESSION "${QVR_GTEST_FAIL_PATTERN}")
endfunction()

# Discovers a GoogleTest program's tests before they run, under Wine, each an
# entry with the project's outcome rules; extra properties follow PROPERTIES.
function(qvr_discover_gtests target)
  cmake_parse_arguments(D "" "WORKING_DIRECTORY" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${D_WORKING_DIRECTORY}
    PROPERTIES PASS_REGULAR_EXPRESSION "${QVR_GTEST_PASS_PATTERN}"
               FAIL_REGULAR_EXPRESSION "${QVR_GTEST_FAIL_PATTERN}"
               ${D_PROPERTIES})
endfunction()

# qvr_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [RESOURCE_LOCK y] [REAL_TIME] [SERIAL]
#               [EXPECT_FAILURE] [ENVIRONMENT VAR=value])
# Links the project's test main (seams and leak checks; REAL_TIME: the
# real-time main of end-to-end programs) and discovers the tests before they
# run, under Wine. SERIAL: its tests run with no other test beside them.
# EXPECT_FAILURE: every entry must fail (the suite's own checks of its rules).
# TIMEOUT s: CTest's limit for each entry, for a program whose tests run
# long; the Wine wrapper's own limit becomes a little under half of it, so a
# second run still fits.
# ENVIRONMENT VAR=value: one variable set for each entry (not with TIMEOUT,
# which sets one of its own).
function(qvr_add_gtest name)
  cmake_parse_arguments(T "REAL_TIME;SERIAL;EXPECT_FAILURE" "RESOURCE_LOCK;TIMEOUT;ENVIRONMENT" "SOURCES;LIBS;LABELS"
                        ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_REAL_TIME)
    target_link_libraries(${name} PRIVATE qvr_test_main_realtime ${T_LIBS} gmock gtest)
  else()
    target_link_libraries(${name} PRIVATE qvr_test_main ${T_LIBS} gmock gtest)
  endif()
  set(props)
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_EXPECT_FAILURE)
    list(APPEND props WILL_FAIL TRUE)
  endif()
  if(T_ENVIRONMENT AND T_TIMEOUT)
    message(FATAL_ERROR "qvr_add_gtest(${name}): ENVIRONMENT and TIMEOUT both set the entries' environment")
  elseif(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  if(T_TIMEOUT)
    math(EXPR run_timeout "(${T_TIMEOUT} - 20) / 2")
    list(APPEND props TIMEOUT ${T_TIMEOUT} ENVIRONMENT QVR_RUN_TIMEOUT=${run_timeout})
  endif()
  qvr_discover_gtests(${name} WORKING_DIRECTORY ${QVR_BIN_DIR} PROPERTIES ${props})
endfunction()
