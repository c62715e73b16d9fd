// Texts of the instrument class codes.
#include "errors/error_texts.h"

namespace error_tables {

namespace {

// lookupText scans these rows from the top, after the map and the device table, so a code listed
// there too never gets its text from here. The rows need no sorting, but the end row must stay
// last: the scan stops at it and would not see a row placed below. Callers pass codes as int32_t,
// so 0x80010004 arrives as -2147418108 and is cast back to unsigned before the comparison, while
// 0x00010001 is plain 65537. No row holds a "%s", so formatMessage ignores its arguments for these
// codes.
constexpr ErrorCodeText rows[] = {
    {0x00010001u, "Some connections remain after disconnecting."},
    {0x00010002u, "The channels are implicitly connected."},
    {0x80010001u, "The trigger source is not set to software trigger."},
    {0x80010002u, "The given scan list string does not have the correct syntax."},
    {0x80010003u, "One of the channels is a configuration channel that is in use or is a common multiplexer channel that is in use."},
    {0x80010004u, "No scan list specified."},
    {0x80010005u, "The specified path list string is empty."},
    {0x80010006u, "The switch module is currently scanning through the scan list."},
    {0x80010007u, "The switch module is not currently scanning through the scan list."},
    {0x80010008u, "No explicit path exists between the channels."},
    {0x80010009u, "An explicit connection to a configuration channel is not allowed."},
    {0x8001000Au, "Invalid path list string."},
    {0x8001000Bu, "No path was found between the two channels."},
    {0x8001000Cu, "The first channel of a leg in the path is not the same as the second channel in the previous leg."},
    {0x8001000Du, "The path contains a leg with two channels that cannot be directly connected."},
    {0x8001000Eu, "A leg in the path contains two channels that are already directly connected."},
    {0x8001000Fu, "A channel cannot be connected to itself."},
    {0x80010010u, "One of the non-terminal channels in the path is not a configuration channel."},
    {0x80010011u, "A connection between two different sources is not allowed."},
    {0x80010012u, "An explicit connection between the channels already exists."},
    {0x80010013u, "A leg in the path does not begin with a channel name."},
    {0x80010014u, "A leg in the path is missing the second channel."},
    {0x80010015u, "The first and the second channels in the leg are the same."},
    {0x80010016u, "A channel name is duplicated in the path string."},
    {0x80010017u, "Maximum time exceeded before the operation completed."},
    {0x80020001u, "Max Time Exceeded."},
    {0x80020002u, "The trigger source is not set to software trigger."},
    {0x00020001u, "Warning: Over range."},
    {0x80030001u, "The alarm time is invalid."},
    {0x80030002u, "The event source already exists."},
    {0x80030003u, "Out of event resources."},
    {0x80030004u, "The specified event source does not exist."},
    {0x80030005u, "The event source has not been specified."},
    {0x80030006u, "The specified event source is not valid."},
    {0x80030007u, "The alarm is already a member of the collection."},
    {0x80030008u, "The specified alarm has not been defined."},
    {0x80030009u, "The event source cannot operate in driven mode while serving as the wired-OR bias."},
    {0x8003000Au, "The reserved repeated capability cannot be removed from the collection."},
    {kEndRowCode, kUndefinedErrorText},
};

}  // namespace

// The span covers the whole array, end row included, and stays valid for the life of the program
// because the array is static. Two codes can share one text (0x80010001 and 0x80020002 do), so a
// text does not identify its code.
std::span<const ErrorCodeText> classCodeTexts() { return rows; }

}  // namespace error_tables
