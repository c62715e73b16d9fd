# cmake -DROOTS=<file> -DSOURCE_DIR=<repository> -P check_include_roots.cmake
#
# <file> holds one line per target, "<target>=<root>;<root>;...". Fails
# naming every target one of whose roots is a source folder of host/ (or
# the repository, or host/, themselves): the roots of the build are its
# layer roots below the build folder, which hold the headers of one folder
# each.
file(STRINGS ${ROOTS} lines)
set(wide 0)
foreach(line IN LISTS lines)
  string(FIND "${line}" "=" at)
  string(SUBSTRING "${line}" 0 ${at} target)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${line}" ${from} -1 roots)
  foreach(root IN LISTS roots)
    cmake_path(NORMAL_PATH root)
    string(REGEX REPLACE "/+$" "" root "${root}")
    if(root STREQUAL SOURCE_DIR)
      set(relative ".")
    else()
      cmake_path(IS_PREFIX SOURCE_DIR "${root}" NORMALIZE inside)
      if(NOT inside)
        continue()
      endif()
      file(RELATIVE_PATH relative ${SOURCE_DIR} ${root})
    endif()
    if(relative STREQUAL "." OR relative MATCHES "^host(/|$)")
      message("${target}: the source folder ${relative} is an include root")
      math(EXPR wide "${wide} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH lines count)
if(wide)
  message(FATAL_ERROR "${wide} include roots are source folders (${count} targets read)")
endif()
message("${count} targets read, no include root is a source folder")
