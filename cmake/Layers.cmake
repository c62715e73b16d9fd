# The layers of the project, one library per source folder (folders below
# host/), each linking only the layers below it, from the bottom up:
#
#   zrix_platform      platform/         system calls, text helpers
#   zrix_com           platform/com/, registry/, message/, process/, ivi/
#                      (libzrix_com.so; zrix_ivi names its IVI-C sessions)
#   zrix_config_store  platform/config_store/              zrix_com
#   driver_errors      driver/lib/errors/
#   driver_trp         driver/lib/trp/                      errors
#   driver_zelm        driver/lib/zelm/
#   driver_comm        driver/lib/comm/                     trp, zelm
#   ZrixUtil           driver/lib/refcount/ (libZrixUtil.so)
#   ohmlane_dds        driver/lib/dds/                      zelm, ZrixUtil
#   ohmlane_dds_transport  driver/lib/dds/transport/        dds, comm
#   driver_session     driver/lib/session/                  comm, dds_transport
#                      (it chooses the transport)
#   driver_instrument  driver/lib/instrument/               session
#   ohmlane_framework  driver/COM/ZrixOhmlane/framework/    zrix_com, zrix_config_store
#   ohmlane_capi_core  driver/COM/ZrixOhmlane/capi/         framework, zrix_ivi
#   ZrixOhmlane_64     driver/COM/ZrixOhmlane/ (the COM server, with the C
#                      API's exports)                       instrument, capi
#
# and beside them ohmlane_emulator (emulator/: trp, zelm, dds). A target
# sees its own folder (a quoted include looks beside the file first) and
# the include roots of the targets it links, nothing else: no target has a
# source folder as an include root (the Layers.* tests of tests/ and
# tests/layers/ check both, for the headers a layer hands up and for every
# source of a layer).
#
#   ohmlane_layer(<target> FOLDER <dir> AS <prefix>
#     [EXCLUDE <file names...>]      sources of the folder that are not part of the layer
#     [LINK_PUBLIC <targets...>]     the layers below, and libraries the headers expose
#     [LINK_PRIVATE <targets...>])   libraries only the sources use
#
# A layer is compiled from every *.cpp of its folder and fails the configure
# step when there is none. Its headers are reached as "<prefix>/<name>.h"
# through an include root of its own, build/layers/<target>/<prefix>/, which
# holds one link per header of the folder (not of its subfolders). A target
# sees the roots of the layers it links and no other, so an include of a
# layer above it ("instrument/x.h" from comm) is not found and the build
# fails.
#
# A header named *_internal.h is shared by the sources of its folder only:
# it gets a root of its own, seen by the layer itself and by the targets that
# link <target>_internal on purpose (the tests and fuzz targets of those
# internals), never by the layers above.
#
# Static layers are built with hidden visibility
# (cmake/SharedLibrary.cmake), so a shared library that links them exports
# only its own list.
function(ohmlane_layer target)
  cmake_parse_arguments(arg "" "FOLDER;AS" "EXCLUDE;LINK_PUBLIC;LINK_PRIVATE" ${ARGN})
  if(NOT arg_FOLDER OR NOT arg_AS)
    message(FATAL_ERROR "ohmlane_layer(${target}): FOLDER and AS are required")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${arg_FOLDER}/*.cpp)
  foreach(name IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${arg_FOLDER}/${name})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "ohmlane_layer(${target}): no sources in ${arg_FOLDER}")
  endif()

  add_library(${target} STATIC ${sources})
  ohmlane_layer_headers(${target} FOLDER ${arg_FOLDER} AS ${arg_AS})
  ohmlane_hidden_visibility(${target})
  target_link_libraries(${target} PUBLIC ${arg_LINK_PUBLIC} PRIVATE ohmlane_warnings ${arg_LINK_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY OHMLANE_LAYERS ${target})
endfunction()

# ohmlane_layer_headers(<target> FOLDER <dir> AS <prefix>): the include root
# of a target that is not made by ohmlane_layer (a shared library built from
# several folders calls it once per folder): links to the headers of <dir>
# as "<prefix>/<name>.h", the *_internal.h ones apart as <target>_internal.
function(ohmlane_layer_headers target)
  cmake_parse_arguments(arg "" "FOLDER;AS" "" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  set(internal_root ${CMAKE_BINARY_DIR}/layers/${target}_internal)
  file(REMOVE_RECURSE ${root}/${arg_AS} ${internal_root}/${arg_AS})
  file(MAKE_DIRECTORY ${root}/${arg_AS})
  file(GLOB headers CONFIGURE_DEPENDS ${arg_FOLDER}/*.h ${arg_FOLDER}/*.def)
  set(internal_headers ${headers})
  list(FILTER internal_headers INCLUDE REGEX "_internal\\.h$")
  list(FILTER headers EXCLUDE REGEX "_internal\\.h$")
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${arg_AS}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  if(internal_headers)
    file(MAKE_DIRECTORY ${internal_root}/${arg_AS})
    foreach(header IN LISTS internal_headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${internal_root}/${arg_AS}/${name} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE ${internal_root})
    if(NOT TARGET ${target}_internal)
      add_library(${target}_internal INTERFACE)
      target_link_libraries(${target}_internal INTERFACE ${target})
    endif()
    target_include_directories(${target}_internal INTERFACE ${internal_root})
  endif()
endfunction()
