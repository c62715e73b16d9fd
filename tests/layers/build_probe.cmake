# cmake -DBUILD_DIR=<build> -DTARGET=<probe> -DOBJECTS=<its objects> -P build_probe.cmake
#
# Builds one probe from scratch: its object is removed first, so that what
# the test sees is what the compiler makes of the headers as they are now,
# not an object an earlier build left behind (a probe's include folders are
# links that a new configure lays anew, which the build's dependency
# records do not follow), and with no compiler cache (whose direct mode
# takes a file still present for the one the compiler would find now).
# Prints the build's output and fails with it.
file(REMOVE ${OBJECTS})
set(ENV{CCACHE_DISABLE} 1)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${TARGET} failed")
endif()
