# The two kinds of library a src/<folder>/CMakeLists.txt declares.

# pixwell_library(NAME SOURCES files... [PUBLIC deps...] [PRIVATE deps...]): an installed
# subsystem library pw_NAME (Pixwell::NAME), static by default, versioned when shared.
# Installed, its headers live under include/pixwell/<subsystem>/ and include each other as
# "<subsystem>/header.h", so both include/ and include/pixwell are on the consumer's path.
function(pixwell_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  add_library(pw_${name} ${arg_SOURCES})
  set_target_properties(pw_${name} PROPERTIES
    OUTPUT_NAME pixwell_${name} EXPORT_NAME ${name}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  target_include_directories(pw_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PIXWELL_GENERATED_INCLUDE}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pixwell>)
  target_link_libraries(pw_${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  add_library(Pixwell::${name} ALIAS pw_${name})
endfunction()

# pixwell_program_library(NAME SOURCES files... [PUBLIC deps...]): a program's own code, static
# whatever BUILD_SHARED_LIBS says: it is not part of the installed library.
function(pixwell_program_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC")
  add_library(pw_${name} STATIC ${arg_SOURCES})
  target_include_directories(pw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pw_${name} PUBLIC ${arg_PUBLIC})
endfunction()
