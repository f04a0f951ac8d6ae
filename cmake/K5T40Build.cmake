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
#   k5t40_firmware_library(<name> SOURCES ... [PUBLIC_HEADERS ...] [DEPENDS ...])
function(k5t40_firmware_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_HEADERS;DEPENDS" ${ARGN})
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
  set_property(GLOBAL APPEND PROPERTY K5T40_FIRMWARE_LIBRARIES ${name})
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

# Links every library declared with k5t40_firmware_library whole into 'target'.
function(k5t40_link_all_firmware target)
  get_property(libraries GLOBAL PROPERTY K5T40_FIRMWARE_LIBRARIES)
  # Libraries built on another one link it only outside this whole link.
  set_property(TARGET ${target} PROPERTY K5T40_WHOLE_FIRMWARE ON)
  foreach(library IN LISTS libraries)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  endforeach()
endfunction()
