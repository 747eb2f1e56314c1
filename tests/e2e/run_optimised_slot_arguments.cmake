# Builds the slot-argument test program in the optimised configuration (the
# release preset's folder, configured when missing) and runs it there, so
# the checks of reference arguments are tested as the shipped DLL compiles
# them (with what ships: the product installation needs its modules). Run by
# CTest:
#   cmake -DSOURCE_DIR=<tree> -P run_optimised_slot_arguments.cmake
set(release_dir ${SOURCE_DIR}/build-release)
if(NOT EXISTS ${release_dir}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset release WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_QUIET RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the release preset failed: ${configured}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${release_dir} --target shipped test_slot_arguments -j6
                OUTPUT_QUIET RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the optimised test_slot_arguments failed: ${built}")
endif()
execute_process(COMMAND ${SOURCE_DIR}/scripts/wine-run --build-dir=${release_dir}
                        ${release_dir}/bin/test_slot_arguments.exe
                WORKING_DIRECTORY ${release_dir}/bin RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the optimised test_slot_arguments failed: ${ran}")
endif()
