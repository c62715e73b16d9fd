# The install tree (cmake --install <build> --prefix <prefix>), whole and
# movable as one folder:
#
#   lib/libZrixOhmlane_64.so*    the driver: COM server and C API
#   lib/libzrix_com.so*          the COM runtime and the IVI-C sessions
#   lib/libZrixUtil.so*          the counter the driver needs
#   bin/zrix-regsvr              registers in-process servers
#   include/ZrixOhmlane/         the COM interfaces (ZrixOhmlane.h, ivi_inherent.h), C++20
#   include/ZrixOhmlane/capi/    the C API (ZrixOhmlane.h, ivi_types.h), plain C
#   include/platform/...         the COM runtime's headers, C++20
#   lib/pkgconfig/               zrixohmlane.pc (COM clients), zrixohmlane-c.pc (C API)
#   lib/cmake/ZrixOhmlane/       find_package(ZrixOhmlane): both
#
# (lib and bin as GNUInstallDirs names them). Libraries find each other by
# a run path relative to their own folder ($ORIGIN), and zrix-regsvr finds
# the libraries from its folder, so neither ldconfig nor LD_LIBRARY_PATH is
# needed for the driver's own libraries; the packages name the prefix by
# where their files lie.
include(GNUInstallDirs)

set(ohmlane_libraries ZrixOhmlane_64 zrix_com ZrixUtil)
file(RELATIVE_PATH ohmlane_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${ohmlane_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(zrix-regsvr PROPERTIES INSTALL_RPATH "$ORIGIN/${ohmlane_bin_to_lib}")
install(TARGETS ${ohmlane_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS zrix-regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers. The runtime's: <prefix>/include/platform/<facility>/*.h.
foreach(folder IN ITEMS com registry message process ivi)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/platform/${folder} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform
          FILES_MATCHING PATTERN "*.h" PATTERN "bstr_block.h" EXCLUDE PATTERN "*_internal.h" EXCLUDE)
endforeach()
# The COM interfaces, and the C API with the IVI-C types it includes from
# beside it: the two headers named ZrixOhmlane.h live in folders of their own.
set(ohmlane_server_dir ${PROJECT_SOURCE_DIR}/host/driver/COM/ZrixOhmlane)
install(FILES ${ohmlane_server_dir}/ZrixOhmlane.h ${ohmlane_server_dir}/framework/ivi_inherent.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZrixOhmlane)
# The enumerations the COM header takes from the instrument layer's rows.
install(FILES ${PROJECT_SOURCE_DIR}/host/driver/lib/instrument/ohmlane_enumerations.h
              ${PROJECT_SOURCE_DIR}/host/driver/lib/instrument/ohmlane_enumerations.def
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZrixOhmlane/instrument)
install(FILES ${ohmlane_server_dir}/capi/ZrixOhmlane.h ${PROJECT_SOURCE_DIR}/host/platform/ivi/ivi_types.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZrixOhmlane/capi)

# The packages find the prefix from where they lie, so the tree can move.
set(ohmlane_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZrixOhmlane)
set(ohmlane_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PACKAGE_UP ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/ZrixOhmlane ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH PC_UP ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/+$" "" PACKAGE_UP "${PACKAGE_UP}")
string(REGEX REPLACE "/+$" "" PC_UP "${PC_UP}")
set(LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(BINDIR ${CMAKE_INSTALL_BINDIR})
set(INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(package_out ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/ZrixOhmlaneConfig.cmake.in ${package_out}/ZrixOhmlaneConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${package_out}/ZrixOhmlaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${package_out}/ZrixOhmlaneConfig.cmake ${package_out}/ZrixOhmlaneConfigVersion.cmake
        DESTINATION ${ohmlane_package_dir})
foreach(pc IN ITEMS zrixohmlane zrixohmlane-c)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/${pc}.pc.in ${package_out}/${pc}.pc @ONLY)
  install(FILES ${package_out}/${pc}.pc DESTINATION ${ohmlane_pkgconfig_dir})
endforeach()
