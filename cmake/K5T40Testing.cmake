# GoogleTest, built from the distribution's sources with this build's compiler
# (the cross compiler for sim), and the helper that adds a test program.

include(GoogleTest)

set(K5T40_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${K5T40_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${K5T40_GTEST_SOURCE_DIR}: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${K5T40_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Per-test time limits, in seconds. Under qemu-arm programs run about ten
# times slower than natively.
set(K5T40_TEST_TIMEOUT 300)
set(K5T40_SLOW_TEST_TIMEOUT 1200)

# A GoogleTest program whose cases become CTest tests.
#
#   k5t40_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|oracle|gui|slow ...]
#                  [ENVIRONMENT VAR=value ...])
#
# Labels: unit (the default), oracle (checked by an outside tool), gui (needs a
# display: scripts/test.sh runs the pc tests under xvfb-run), slow.
function(k5t40_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} k5t40_test_main GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM k5t40_test_main)
  # GCC 12 sees std::string
  # copies inlined from the precompiled header as out-of-bounds (known false
  # positives of -Warray-bounds and -Wstringop-overflow at -O2).
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  k5t40_warnings(${name})
  set(timeout ${K5T40_TEST_TIMEOUT})
  if("slow" IN_LIST T_LABELS)
    set(timeout ${K5T40_SLOW_TEST_TIMEOUT})
  endif()
  # The discovery passes each property value as one word: several labels or
  # environment entries are set once the program's tests are known.
  list(LENGTH T_LABELS label_count)
  list(LENGTH T_ENVIRONMENT environment_count)
  if(label_count GREATER 1 OR environment_count GREATER 1)
    set(lists_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_lists.cmake)
    file(WRITE ${lists_file} "set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\" "
                             "ENVIRONMENT \"${T_ENVIRONMENT}\")\n")
    list(GET T_LABELS 0 T_LABELS)
    set(T_ENVIRONMENT "")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout} ENVIRONMENT "${T_ENVIRONMENT}")
  if(lists_file)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lists_file})
  endif()
endfunction()
