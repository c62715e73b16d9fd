# cmake -DLIBRARY=<lib.so> -DEXPECTED=<list> -P CheckExports.cmake
# Fails unless the defined dynamic symbols of LIBRARY (demangled, without
# version tags) are exactly the lines of EXPECTED.
execute_process(
  COMMAND nm -D --defined-only --demangle --format=posix "${LIBRARY}"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # posix format: "<name> <type> <value> [<size>]"; the name may hold spaces
  # (demangled C++), the last fields never do.
  string(REGEX REPLACE " [A-Za-z] [0-9a-fA-F]+( [0-9a-fA-F]+)?$" "" sym "${line}")
  string(REGEX REPLACE "@.*$" "" sym "${sym}")
  list(APPEND actual "${sym}")
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

file(STRINGS "${EXPECTED}" expected)
list(FILTER expected EXCLUDE REGEX "^(#.*)?$")
list(SORT expected)

if(NOT actual STREQUAL expected)
  string(REPLACE ";" "\n  " a "${actual}")
  string(REPLACE ";" "\n  " e "${expected}")
  message(FATAL_ERROR "exports of ${LIBRARY} differ\nexpected:\n  ${e}\nactual:\n  ${a}")
endif()
message(STATUS "exports of ${LIBRARY}: ${actual}")
