# Installation: the subsystem libraries and their public headers, the umbrella target
# Pixwell::pixwell with a CMake package and a pkg-config file, the command-line tool and its
# man page.
include(CMakePackageConfigHelpers)

set(PIXWELL_SUBSYSTEMS platform bitmap io proc view thumbs mview)

# One target that carries every subsystem, for consumers: Pixwell::pixwell.
add_library(pixwell_all INTERFACE)
set_target_properties(pixwell_all PROPERTIES EXPORT_NAME pixwell)
target_link_libraries(pixwell_all INTERFACE pw_mview pw_thumbs)
add_library(Pixwell::pixwell ALIAS pixwell_all)

set(pixwell_targets pixwell_all)
foreach(s ${PIXWELL_SUBSYSTEMS})
  list(APPEND pixwell_targets pw_${s})
  # Headers that only the library's own sources may include stay out of the installation.
  install(DIRECTORY src/${s}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pixwell/${s}
          FILES_MATCHING PATTERN "*.h"
          PATTERN "*_qt.h" EXCLUDE PATTERN "*_internal.h" EXCLUDE PATTERN "pw_exif.h" EXCLUDE
          PATTERN "testsupport" EXCLUDE)
endforeach()
# The Qt adaptors: their one header is <pixwell/qt.h>, target Pixwell::qt.
list(APPEND pixwell_targets pw_qt)
install(FILES src/qt/qt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pixwell)
install(FILES src/pixwell.h ${PIXWELL_GENERATED_INCLUDE}/pw_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pixwell)

install(TARGETS ${pixwell_targets} EXPORT PixwellTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(PIXWELL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pixwell)
install(EXPORT PixwellTargets NAMESPACE Pixwell:: DESTINATION ${PIXWELL_CMAKE_DIR})
configure_package_config_file(cmake/PixwellConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PixwellConfig.cmake INSTALL_DESTINATION ${PIXWELL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PixwellConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PixwellConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PixwellConfigVersion.cmake
        DESTINATION ${PIXWELL_CMAKE_DIR})

# pkg-config: the libraries from the top subsystem down, so static linking resolves in order.
set(PIXWELL_PC_LIBS "")
foreach(s mview thumbs view proc io bitmap platform)
  get_target_property(type pw_${s} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    string(APPEND PIXWELL_PC_LIBS " -lpixwell_${s}")
  endif()
endforeach()
set(PIXWELL_PC_DEPS "Qt6Widgets Qt6Gui Qt6Core libjpeg libpng libexif lcms2")
if(BUILD_SHARED_LIBS)
  set(PIXWELL_PC_REQUIRES "")
  set(PIXWELL_PC_REQUIRES_PRIVATE "${PIXWELL_PC_DEPS}")
else()
  set(PIXWELL_PC_REQUIRES "${PIXWELL_PC_DEPS}")
  set(PIXWELL_PC_REQUIRES_PRIVATE "")
endif()
# The file finds its prefix from its own place, so it stays right for cmake --install --prefix.
file(RELATIVE_PATH PIXWELL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PIXWELL_PC_TO_PREFIX "${PIXWELL_PC_TO_PREFIX}")
configure_file(cmake/pixwell.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pixwell.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pixwell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The Qt adaptors' own file: its header includes Qt, so Qt6Widgets is a public requirement.
configure_file(cmake/pixwell-qt.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pixwell-qt.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pixwell-qt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(RELATIVE_PATH PIXWELL_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(pixwell PROPERTIES INSTALL_RPATH "$ORIGIN/${PIXWELL_BIN_TO_LIB}")
install(TARGETS pixwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/pixwell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Reference documentation: cmake --build build --target docs (needs doxygen).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
    COMMAND ${CMAKE_COMMAND} -E env PIXWELL_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            PIXWELL_DOCS_OUT=${CMAKE_CURRENT_BINARY_DIR}/docs PIXWELL_VERSION=${PROJECT_VERSION}
            ${DOXYGEN_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Reference documentation in ${CMAKE_CURRENT_BINARY_DIR}/docs/html"
    VERBATIM)
endif()
