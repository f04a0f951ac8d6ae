# GoogleTest, built from the distribution's sources with this build's compiler
# (the cross compiler for sim), and the helper that adds a test program.

set(K5T40_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${K5T40_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${K5T40_GTEST_SOURCE_DIR}: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${K5T40_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test framework is not what is tested: it builds lean (-O1, no debug
# information, no sanitizers), whatever the build's own flags. The sanitizer
# runtimes still see every test program whole; only the framework's own code
# goes uninstrumented.
foreach(framework gtest gtest_main gmock gmock_main)
  set_property(TARGET ${framework} PROPERTY COMPILE_OPTIONS -O1 -g0)
endforeach()

# Time limits of a whole test program, in seconds. Under qemu-arm programs run
# about ten times slower than natively.
set(K5T40_TEST_TIMEOUT 900)
set(K5T40_SLOW_TEST_TIMEOUT 2400)

# A GoogleTest program, run whole as one CTest test named after it.
#
#   k5t40_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|oracle|gui|slow ...]
#                  [ENVIRONMENT VAR=value ...])
#
# Labels: unit (the default), oracle (checked by an outside tool), gui (needs a
# display: scripts/test.sh runs the pc tests under xvfb-run), slow.
#
# One process per program, not per case: a process start costs a quarter
# of a second under qemu-arm or the sanitizers, which over two thousand cases
# was a third of the test run. A failing program names its failing cases;
# one case runs alone with the program's --gtest_filter (README).
function(k5t40_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} k5t40_test_main GTest::gmock)
  if(NOT K5T40_TARGET STREQUAL "pc")
    target_precompile_headers(${name} REUSE_FROM k5t40_test_main)
  endif()
  # GCC 12 sees inlined std::string copies as out-of-bounds (known false
  # positives of -Warray-bounds and -Wstringop-overflow).
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  k5t40_warnings(${name})
  set(timeout ${K5T40_TEST_TIMEOUT})
  if("slow" IN_LIST T_LABELS)
    set(timeout ${K5T40_SLOW_TEST_TIMEOUT})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout})
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
