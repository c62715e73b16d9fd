// Compiled by the layer tests inside one layer target, with the header
// named by OHMLANE_PROBE_HEADER (tests/layers/CMakeLists.txt).
#include OHMLANE_PROBE_HEADER
