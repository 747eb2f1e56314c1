# Test helpers: GoogleTest from Debian's sources, built with the toolchain,
# and one function that declares a test program.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# qvr_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [RESOURCE_LOCK y] [REAL_TIME] [SERIAL])
# Links the project's test main (seams and leak checks; REAL_TIME: the
# real-time main of end-to-end programs) and discovers the tests before they
# run, under Wine. SERIAL: its tests run with no other test beside them.
function(qvr_add_gtest name)
  cmake_parse_arguments(T "REAL_TIME;SERIAL" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${QVR_BIN_DIR}
    PROPERTIES ${props})
endfunction()
