# Warnings for every target of the project; -Werror when OHMLANE_WERROR is on.
add_library(ohmlane_warnings INTERFACE)
target_compile_options(ohmlane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(OHMLANE_WERROR)
  target_compile_options(ohmlane_warnings INTERFACE -Werror)
endif()

# Arithmetic is evaluated exactly as written (no fused multiply-add), so unit
# conversions give the same bits on every machine.
add_compile_options(-ffp-contract=off)

if(OHMLANE_SANITIZE)
  add_compile_options(-fsanitize=${OHMLANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${OHMLANE_SANITIZE})
endif()

if(OHMLANE_FUZZ)
  # Coverage instrumentation for the code under fuzzing; the fuzz targets
  # themselves link the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
