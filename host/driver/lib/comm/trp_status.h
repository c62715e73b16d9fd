/*
 * Defines the failure codes as compile-time constants, each built by trpStatus from its own low 16
 * bits. Since they are all negative, a function such as checkFormat can return a count or a
 * failure in one int, and callers test for rc < 0 before looking at the exact code.
 */
#pragma once
// Status codes of the TRP library: negative 32-bit values whose upper 16 bits
// are 0xBAAD. Every TRP function returns one of them on failure; their texts
// live in the session's error tables.
#include <cstdint>

// Bit 31 of 0xBAAD0000 is set, so the cast yields a negative number: 0x001A becomes 0xBAAD001A, or
// -1163067366. The argument must fit in 16 bits, as higher bits would be mixed into the 0xBAAD
// mark. Even 0 gives a negative value, so success cannot be built with this function.
inline constexpr int32_t trpStatus(uint32_t low16) { return static_cast<int32_t>(0xBAAD0000u | low16); }

inline constexpr int32_t TRP_E_NOT_IMPLEMENTED = trpStatus(0x0001);
inline constexpr int32_t TRP_E_NO_MEMORY = trpStatus(0x0002);
inline constexpr int32_t TRP_E_INTERNAL = trpStatus(0x0003);
inline constexpr int32_t TRP_E_NETWORK_UNKNOWN = trpStatus(0x0004);
inline constexpr int32_t TRP_E_NOT_INITIALISED = trpStatus(0x0005);
inline constexpr int32_t TRP_E_NO_SOCKETS = trpStatus(0x0006);
inline constexpr int32_t TRP_E_TCP_UNSUPPORTED = trpStatus(0x0007);
inline constexpr int32_t TRP_E_ADDRESS_IN_USE = trpStatus(0x0008);
inline constexpr int32_t TRP_E_ADDRESS_UNAVAILABLE = trpStatus(0x0009);
inline constexpr int32_t TRP_E_NO_RESOURCES = trpStatus(0x000A);
inline constexpr int32_t TRP_E_NETWORK_DOWN = trpStatus(0x000B);
inline constexpr int32_t TRP_E_NETWORK_UNREACHABLE = trpStatus(0x000C);
inline constexpr int32_t TRP_E_HOST_UNREACHABLE = trpStatus(0x000D);
inline constexpr int32_t TRP_E_ALREADY_CONNECTED = trpStatus(0x000E);
inline constexpr int32_t TRP_E_REFUSED = trpStatus(0x000F);
// Distinct from TRP_E_TIMEOUT, so a test for one of them does not catch the other.
inline constexpr int32_t TRP_E_CONNECT_TIMEOUT = trpStatus(0x0010);
inline constexpr int32_t TRP_E_CONNECTION_LOST = trpStatus(0x0011);
inline constexpr int32_t TRP_E_WOULD_BLOCK = trpStatus(0x0012);
inline constexpr int32_t TRP_E_IN_PROGRESS = trpStatus(0x0013);
inline constexpr int32_t TRP_E_INVALID_CALL = trpStatus(0x0014);
inline constexpr int32_t TRP_E_NOT_SENT = trpStatus(0x0015);
inline constexpr int32_t TRP_E_PARTLY_SENT = trpStatus(0x0016);
inline constexpr int32_t TRP_E_FRAME_IN_PROGRESS = trpStatus(0x0017);
inline constexpr int32_t TRP_E_NO_DATA = trpStatus(0x0018);
inline constexpr int32_t TRP_E_NOTHING_TO_DO = trpStatus(0x0019);
inline constexpr int32_t TRP_E_TIMEOUT = trpStatus(0x001A);
inline constexpr int32_t TRP_E_CHECK_NODES = trpStatus(0x001B);
inline constexpr int32_t TRP_E_DUPLICATE = trpStatus(0x001C);
inline constexpr int32_t TRP_E_BAD_CLIENT = trpStatus(0x001D);
inline constexpr int32_t TRP_E_BAD_INDEX = trpStatus(0x001E);
inline constexpr int32_t TRP_E_BAD_ADDRESS = trpStatus(0x001F);
inline constexpr int32_t TRP_E_BAD_SOCKET = trpStatus(0x0020);
inline constexpr int32_t TRP_E_BAD_BUFFER = trpStatus(0x0021);
inline constexpr int32_t TRP_E_BAD_FRAME = trpStatus(0x0022);
// checkFormat returns this for a digit that is no valid item size, such as "%3"; a character that
// does not fit the format at all, as in "%x", gives TRP_E_BAD_FORMAT.
inline constexpr int32_t TRP_E_BAD_SIZE = trpStatus(0x0023);
inline constexpr int32_t TRP_E_BAD_FORMAT = trpStatus(0x0024);
inline constexpr int32_t TRP_E_BAD_RESPONSE = trpStatus(0x0025);
inline constexpr int32_t TRP_E_UNEXPECTED = trpStatus(0x0026);
inline constexpr int32_t TRP_E_INIT_ONLY = trpStatus(0x0027);
inline constexpr int32_t TRP_E_LOCK_HELD = trpStatus(0x0028);
inline constexpr int32_t TRP_E_LOCK_NOT_HELD = trpStatus(0x0029);
inline constexpr int32_t TRP_E_BAD_TIME = trpStatus(0x002A);
inline constexpr int32_t TRP_E_ARRAY_TOO_LONG = trpStatus(0x002B);
inline constexpr int32_t TRP_E_ARGUMENT_MISMATCH = trpStatus(0x002C);
inline constexpr int32_t TRP_E_PERMISSION = trpStatus(0x002D);
// Stands apart from the unbroken run 0x0001 to 0x002D above, so a table indexed by the low 16 bits
// of that run does not cover it.
inline constexpr int32_t TRP_E_NOT_SUPPORTED = trpStatus(0xF00D);

// The TRP status of a Winsock error number (0 for 0).
int32_t trp_socket_error(int wsaError);
