# Every outside library comes from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(JANSSON REQUIRED IMPORTED_TARGET jansson)
# zstd: the DDS layer's configuration values.
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Boost: the headers of Asio and Beast, for the emulator's HTTP server.
find_package(Boost 1.74 REQUIRED)
# HDF5: the session's stream manager.
find_package(HDF5 REQUIRED COMPONENTS C CXX)
if(OHMLANE_TESTS)
  find_package(GTest REQUIRED)
  # Tests parse every trace file the driver writes.
  find_package(EXPAT REQUIRED)
endif()
if(OHMLANE_BENCH)
  find_package(benchmark REQUIRED)
endif()
