# The project's version, as project(VERSION) sets it, for the code that needs
# it: the header <ohmlane/version.h> of the interface target ohmlane_version.
# Shared libraries take the same number as their file version
# (cmake/SharedLibrary.cmake). Version texts that modules or callers are
# given word for word are not this number and stay where they are written.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/ohmlane/version.h @ONLY)
add_library(ohmlane_version INTERFACE)
target_include_directories(ohmlane_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
