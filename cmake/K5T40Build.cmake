# Helpers shared by every module's CMakeLists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where public headers go when installed: include/k5t40/
set(K5T40_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/k5t40)
set(K5T40_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/K5T40BSP)

# Warnings for the project's own code.
function(k5t40_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(K5T40_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Adds a target to the installed package K5T40BSP (imported as K5T40::<name>).
function(k5t40_export target)
  install(TARGETS ${target} EXPORT K5T40BSPTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY K5T40_EXPORTED_TARGETS ${target})
endfunction()

# Installs public headers flat under include/k5t40 (or a subfolder).
function(k5t40_install_headers)
  cmake_parse_arguments(H "" "SUBDIR" "FILES" ${ARGN})
  install(FILES ${H_FILES} DESTINATION ${K5T40_INSTALL_INCLUDEDIR}/${H_SUBDIR})
endfunction()

# A firmware library: a static library of C++ code with a C-callable API, built
# for sim and arm926 (and for pc where a host build is wanted), linked against
# the platform, installed and exported as K5T40::<name>, and linked once into
# the bare-metal link check.
#
#   k5t40_firmware_library(<name> [ALTERNATIVE] SOURCES ... [PUBLIC_HEADERS ...] [DEPENDS ...])
#
# ALTERNATIVE: one of a set of libraries that define the same symbols (the
# LCD panel modules); an application links one of them. Each gets a link
# check of its own instead of joining the common one.
function(k5t40_firmware_library name)
  cmake_parse_arguments(L "ALTERNATIVE" "" "SOURCES;PUBLIC_HEADERS;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  add_library(K5T40::${name} ALIAS ${name})
  target_link_libraries(${name} PUBLIC k5t40_platform ${L_DEPENDS})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/BSP/Driver/Include>
    $<INSTALL_INTERFACE:${K5T40_INSTALL_INCLUDEDIR}>)
  # Library code runs on the chip: no exceptions, no RTTI, whatever the build.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  k5t40_warnings(${name})
  if(L_PUBLIC_HEADERS)
    k5t40_install_headers(FILES ${L_PUBLIC_HEADERS})
  endif()
  k5t40_export(${name})
  if(L_ALTERNATIVE)
    set_property(GLOBAL APPEND PROPERTY K5T40_ALTERNATIVE_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY K5T40_FIRMWARE_LIBRARIES ${name})
  endif()
endfunction()

# Writes the package files: K5T40BSPConfig.cmake, its version file and the
# exported targets.
function(k5t40_install_package)
  get_property(targets GLOBAL PROPERTY K5T40_EXPORTED_TARGETS)
  if(NOT targets)
    return()
  endif()
  install(EXPORT K5T40BSPTargets NAMESPACE K5T40:: DESTINATION ${K5T40_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/K5T40BSPConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/K5T40BSPConfig.cmake
    INSTALL_DESTINATION ${K5T40_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/K5T40BSPConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/K5T40BSPConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/K5T40BSPConfigVersion.cmake
          DESTINATION ${K5T40_INSTALL_CMAKEDIR})
endfunction()

# Links 'library' whole into 'target'. The linker flags, not CMake's
# WHOLE_ARCHIVE feature: that feature refuses a library that also comes in
# as another library's dependency, and has no C++ form on the bare-metal
# toolchain.
function(k5t40_link_whole target library)
  target_link_libraries(${target} PRIVATE ${library})
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:${library}>"
                      "LINKER:--no-whole-archive")
endfunction()

# Links every library declared with k5t40_firmware_library whole into 'target'
# and adds, for each ALTERNATIVE library, a program 'target'_<library> built
# from the sources of 'target' with that library whole.
function(k5t40_link_all_firmware target)
  # The program's own sources, before the libraries' objects join them.
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(includes ${target} INCLUDE_DIRECTORIES)
  get_property(libraries GLOBAL PROPERTY K5T40_FIRMWARE_LIBRARIES)
  # Libraries built on another one link it only outside this whole link.
  set_property(TARGET ${target} PROPERTY K5T40_WHOLE_FIRMWARE ON)
  # Every object file of every library goes in, once each, even where one
  # library also reaches another through its link dependencies.
  foreach(library IN LISTS libraries)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
    target_link_libraries(${target} PRIVATE ${library})
  endforeach()
  get_property(alternatives GLOBAL PROPERTY K5T40_ALTERNATIVE_LIBRARIES)
  foreach(library IN LISTS alternatives)
    list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/]" OUTPUT_VARIABLE full_sources)
    add_executable(${target}_${library} ${full_sources})
    target_include_directories(${target}_${library} PRIVATE ${includes})
    target_link_libraries(${target}_${library} PRIVATE k5t40_platform)
    k5t40_link_whole(${target}_${library} ${library})
  endforeach()
endfunction()
