#pragma once
// What the server module carries besides its code: its version block and
// its string table. The library's own version (libZrixOhmlane_64.so.4.3.0)
// is the same FileVersion; the driver's 44 messages are the framework's
// message table.
namespace zrix_ohmlane::resources {

inline constexpr const char* kFileVersion = "4.3.0.0";
inline constexpr const char* kFileVersionText = "4, 3, 0, 0";
inline constexpr const char* kProductVersion = "4.3.0.0";
inline constexpr const char* kCompanyName = "QTL Instruments Corporation";
inline constexpr const char* kFileDescription = "ZrixOhmlane Module";
inline constexpr const char* kProductName = "ZrixOhmlane Module";
inline constexpr const char* kInternalName = "ZrixOhmlane";
inline constexpr const char* kOriginalFilename = "ZrixOhmlane.dll";
inline constexpr const char* kComments = "Software driver to interface with QTL Instruments Ohmlane instruments";

// The string table: no code of the driver loads either string.
inline constexpr const char* kString100 = "ZrixOhmlane";
inline constexpr const char* kString30000 = "5.1.4";

}  // namespace zrix_ohmlane::resources
