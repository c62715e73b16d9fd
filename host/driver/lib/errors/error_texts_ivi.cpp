// Texts of the IVI codes, the IVI class codes and the IVI warnings.
#include "errors/error_texts.h"

namespace error_tables {

namespace {

constexpr ErrorCodeText rows[] = {
    {0x00000000u, "Success"},
    {0x80047000u, "Failure - cannot recover."},
    {0x800440FFu, "Driver error code %s: %s"},
    {0x80047001u, "Instrument error detected. Use ErrorQuery() to determine the error(s)."},
    {0x80047002u, "Cannot open file."},
    {0x80047003u, "Error reading file."},
    {0x80047004u, "Error writing file."},
    {0x8004700Bu, "The pathname is invalid."},
    {0x80047010u, "Invalid value (%s) for method %s, parameter %s."},
    {0x80047011u, "Does not support this class-compliant feature: method %s."},
    {0x80047012u, "Does not support this class-compliant feature: property %s"},
    {0x80047013u, "Does not support this class-compliant feature: (enumeration) value %s passed as the value for parameter %s in method %s."},
    {0x8004701Du, "A connection to the instrument has not been established."},
    {0x80047020u, "Unknown channel name."},
    {0x80047023u, "Too many files are open."},
    {0x80047044u, "A channel name is required."},
    {0x80047049u, "The option string is missing an option name."},
    {0x8004704Au, "The option string is missing an option value."},
    {0x8004704Bu, "The %s name in the option string is unknown."},
    {0x8004704Cu, "The %s value in the option string is unknown."},
    {0x80047056u, "Could not allocate necessary memory."},
    {0x80047057u, "Operation in progress."},
    {0x80047058u, "Null pointer passed for method %s, parameter %s."},
    {0x80047059u, "Unexpected response from instrument."},
    {0x8004705Bu, "File not found."},
    {0x8004705Cu, "Invalid file format."},
    {0x8004705Du, "The instrument status is not available."},
    {0x8004705Eu, "Instrument ID query failed."},
    {0x8004705Fu, "Instrument reset failed."},
    {0x80047060u, "Unknown resource."},
    {0x80047061u, "The driver is already initialized."},
    {0x80047062u, "The simulation state cannot be changed."},
    {0x80047063u, "The number of levels in the selector is not valid for the %s repeated capability."},
    {0x80047064u, "The range %s is not valid for the repeated capability %s."},
    {0x80047065u, "Unknown name in selector."},
    {0x80047066u, "The repeated capability selector is badly-formed."},
    {0x80047067u, "Unknown physical repeated capability selector."},
    {0x80043001u, "The alarm time is invalid."},
    {0x80043002u, "The event source already exists."},
    {0x80043003u, "Out of event resources."},
    {0x80043004u, "The specified event source does not exist."},
    {0x80043005u, "The event source has not been specified."},
    {0x80043006u, "The specified event source is not valid."},
    {0x80043007u, "The alarm is already a member of the collection."},
    {0x80043008u, "The specified alarm has not been defined."},
    {0x80043009u, "The event source cannot operate in driven mode while serving as the wired-OR bias."},
    {0x80043010u, "The reserved repeated capability cannot be removed from the collection."},
    {0x80041001u, "Trigger source is not set to software trigger"},
    {0x00047065u, "ID Query is not supported by this instrument."},
    {0x00047066u, "Reset is not supported by this instrument."},
    {0x00047067u, "Self test is not supported by this instrument."},
    {0x00047068u, "Error query is not supported by this instrument."},
    {0x00047069u, "Firmware revision query is not supported by this instrument."},
};

}  // namespace

std::span<const ErrorCodeText> iviMessageTexts() { return rows; }

}  // namespace error_tables
