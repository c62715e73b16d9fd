#pragma once
// Named driver and IVI codes of the session core and the instrument layer.
// Their texts live in the ErrorManager's tables.
#include <cstdint>

namespace error_codes {

constexpr int32_t code(uint32_t value) { return static_cast<int32_t>(value); }

inline constexpr int32_t success = 0;
inline constexpr int32_t internalError = code(0x80044000u);          // "An internal error has occurred: %s."
inline constexpr int32_t networkError = code(0x80044001u);           // "A network error has occurred: %s."
inline constexpr int32_t optionConflict = code(0x80044017u);         // "The value of %s (%s) conflicts ..."
inline constexpr int32_t notConsistent = code(0x80044050u);          // "Virtual instrument not consistent ..."
inline constexpr int32_t instrumentError = code(0x80047001u);        // "Instrument error detected. ..."
inline constexpr int32_t invalidMethodValue = code(0x80047010u);     // "Invalid value (%s) for method %s, ..."
inline constexpr int32_t methodNotSupported = code(0x80047011u);     // "... feature: method %s."
inline constexpr int32_t propertyNotSupported = code(0x80047012u);   // "... feature: property %s"
inline constexpr int32_t notInitialized = code(0x8004701Du);         // "A connection to the instrument ..."
inline constexpr int32_t unknownOptionName = code(0x8004704Bu);      // "The %s name in the option string ..."
inline constexpr int32_t unexpectedResponse = code(0x80047059u);     // "Unexpected response from instrument."
inline constexpr int32_t alreadyInitialized = code(0x80047061u);     // "The driver is already initialized."
inline constexpr int32_t unknownSelectorName = code(0x80047065u);    // "Unknown name in selector."
inline constexpr int32_t trpArgumentsMismatch = code(0xBAAD002Cu);   // "Operation arguments do not match expected."

}  // namespace error_codes
