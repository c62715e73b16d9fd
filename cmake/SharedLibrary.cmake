# One way to build every shared library the project ships, so that a library
# loaded into a user's program exports its interface and nothing else.
#
#   ohmlane_add_shared_library(<name>
#     SOURCES <files...>
#     [EXPORTS_C <symbol...>]        plain C names (also extern "C" functions and data)
#     [EXPORTS_CXX <pattern...>]     demangled C++ names, e.g. "libZrixUtil::refcount", or
#                                    globs, e.g. "libZrixUtil::*" (a name with * ? or [)
#     [LINK_PRIVATE <targets...>]    static layers and libraries linked inside
#     [LINK_PUBLIC <targets...>])
#
# What it does:
# - compiles the library's own sources with hidden visibility (inline functions
#   too), so only what the export list names can leave the library; a name on
#   the list is declared OHMLANE_EXPORT in the source (default visibility,
#   which a hidden symbol needs before any list can export it);
# - links with a version script generated from the export lists (every other
#   symbol is local, whatever visibility an object file inside asked for);
# - links with --exclude-libs,ALL, so the static layers inside (and their
#   libcurl or Jansson users) cannot export or interpose on symbols of the
#   program that loads the library;
# - links with --no-undefined, so a missing symbol fails the build rather than
#   the user's dlopen().
#
# The static layers themselves are built with hidden visibility by
# ohmlane_hidden_visibility(<target>), which every layer target calls.
#
# ohmlane_check_exports(<name> <file>) adds a test that compares the dynamic
# symbol table of the library (defined symbols only, demangled) with the list
# in <file>, one symbol per line, sorted.

function(ohmlane_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(ohmlane_add_shared_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;EXPORTS_C;EXPORTS_CXX;LINK_PRIVATE;LINK_PUBLIC" ${ARGN})
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "ohmlane_add_shared_library(${name}): no SOURCES given")
  endif()
  if(NOT arg_EXPORTS_C AND NOT arg_EXPORTS_CXX)
    message(FATAL_ERROR "ohmlane_add_shared_library(${name}): a shared library must export something")
  endif()

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map")
  set(text "{\n  global:\n")
  foreach(sym IN LISTS arg_EXPORTS_C)
    string(APPEND text "    ${sym};\n")
  endforeach()
  if(arg_EXPORTS_CXX)
    string(APPEND text "    extern \"C++\" {\n")
    foreach(sym IN LISTS arg_EXPORTS_CXX)
      if(sym MATCHES "[*?[]")
        string(APPEND text "      ${sym};\n")
      else()
        string(APPEND text "      \"${sym}\";\n")
      endif()
    endforeach()
    string(APPEND text "    };\n")
  endif()
  string(APPEND text "  local:\n    *;\n};\n")
  file(GENERATE OUTPUT "${script}" CONTENT "${text}")

  add_library(${name} SHARED ${arg_SOURCES})
  ohmlane_hidden_visibility(${name})
  target_compile_definitions(${name} PRIVATE "OHMLANE_EXPORT=__attribute__((visibility(\"default\")))")
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${script}"
    "LINKER:--exclude-libs,ALL")
  if(NOT OHMLANE_SANITIZE)
    # The sanitizer runtimes are resolved from the program at load time.
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${script}")
  target_link_libraries(${name} PRIVATE ohmlane_warnings ${arg_LINK_PRIVATE})
  if(arg_LINK_PUBLIC)
    target_link_libraries(${name} PUBLIC ${arg_LINK_PUBLIC})
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

function(ohmlane_check_exports name list_file)
  if(NOT OHMLANE_TESTS)
    return()
  endif()
  add_test(NAME ${name}.Exports
    COMMAND ${CMAKE_COMMAND}
      -DLIBRARY=$<TARGET_FILE:${name}>
      -DEXPECTED=${list_file}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
