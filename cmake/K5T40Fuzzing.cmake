# libFuzzer targets: the fuzz build (preset "fuzz": clang, the pc build's
# libraries, AddressSanitizer and UndefinedBehaviorSanitizer).
#
#   k5t40_add_fuzz_target(<name> SOURCES ... [LIBS ...] CORPUS <dir>
#                         [SECONDS <n>] [INPUT_TIMEOUT <s>])
#
# The program takes libFuzzer's usual arguments. Its CTest test (label fuzz)
# runs every input of the committed seed corpus, then fuzzes for SECONDS
# (default 30) with a limit of INPUT_TIMEOUT seconds (default 10) per input,
# so an input that hangs is a failure too. New inputs go to a work corpus in
# the build tree, never into the source tree.

set(K5T40_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz test fuzzes after its seed corpus")

add_custom_target(fuzzers)

function(k5t40_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS;INPUT_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "k5t40_add_fuzz_target(${name}): CORPUS is required")
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${K5T40_FUZZ_SECONDS})
  endif()
  if(NOT F_INPUT_TIMEOUT)
    set(F_INPUT_TIMEOUT 10)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  k5t40_warnings(${name})
  add_dependencies(fuzzers ${name})

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=${F_INPUT_TIMEOUT}
            -rss_limit_mb=2048 -print_final_stats=1 ${work} ${F_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES
    LABELS fuzz
    TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
