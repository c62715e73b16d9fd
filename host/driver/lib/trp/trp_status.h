#pragma once
// Status codes of the TRP library: negative 32-bit values whose upper 16 bits
// are 0xBAAD. Every TRP function returns one of them on failure; the
// constants TRP_E_* and their texts come from the rows of errors/trp_codes.def.
#include <cstdint>

#define OHMLANE_CODE(name, code, text) inline constexpr int32_t name = static_cast<int32_t>(code);
#include "errors/trp_codes.def"
#undef OHMLANE_CODE

// The TRP status of a Winsock error number (0 for 0).
int32_t trp_socket_error(int wsaError);
