# Compiles each public header alone as C99 with every warning an error, as a
# C application would include it (on the host, with K5T40_HOST defined; on the
# chip, without).
#   cmake -DC_COMPILER=<cc> -DSOURCE_DIR=<repository> -P check_c_headers.cmake

file(GLOB headers
  ${SOURCE_DIR}/BSP/Driver/Include/*.h
  ${SOURCE_DIR}/BSP/Platform/Include/*.h)
if(NOT headers)
  message(FATAL_ERROR "no public headers found under ${SOURCE_DIR}")
endif()

set(failed "")
foreach(header IN LISTS headers)
  foreach(define -DK5T40_HOST=1 -UK5T40_HOST)
    execute_process(
      COMMAND ${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
              ${define}
              -I${SOURCE_DIR}/BSP/Driver/Include -I${SOURCE_DIR}/BSP/Platform/Include
              -x c ${header}
      RESULT_VARIABLE result
      ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message("${header} (${define}):\n${errors}")
      list(APPEND failed ${header})
    endif()
  endforeach()
endforeach()

if(failed)
  message(FATAL_ERROR "headers that are not valid C: ${failed}")
endif()
list(LENGTH headers count)
message("${count} public headers compile as C")
