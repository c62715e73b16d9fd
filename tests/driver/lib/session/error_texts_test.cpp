// Every code whose text is fixed word for word (peers and users match on
// these texts, typos and double spaces included), checked through the
// ErrorManager's lookup, and the shape of the tables behind it.
#include "errors/error_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "session/error_manager.h"

namespace {

// One expected row, kept apart from the tables under test so that a changed word there shows up as
// a difference here. The rows are listed by hand and not derived from error_tables, because a
// derived list would agree with whatever mistake the tables held.
struct FixedText {
  // Unsigned for the same reason as the u suffix in the rows: codes from 0x80000000 upwards do not
  // fit in int32_t, and the braces of the table allow no narrowing. asCode makes the signed value
  // at the moment of the lookup.
  uint32_t code;
  // The raw text as stored, with its "%s" still in place, not a finished message. A plain pointer
  // to a literal keeps the row usable in a constexpr array.
  const char* text;
};

// IVI codes, driver codes, the fully given device families, one row of each
// other device family, and the class codes.
// clang-format off
constexpr FixedText kFixedTexts[] = {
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
    {0x80044000u, "An internal error has occurred: %s."},
    {0x80044001u, "A network error has occurred: %s."},
    {0x80044002u, "The repeated capability identifier %s already exists."},
    {0x80044003u, "Timeout exceeded."},
    {0x80044004u, "Upgrade failed."},
    {0x80044005u, "No items in error queue."},
    {0x80044006u, "Maximum size exceeded."},
    {0x80044007u, "Inconsistent file state."},
    {0x80044008u, "Error while accessing nonvolatile storage."},
    {0x80044009u, "Calibration is currently in progress."},
    {0x8004400Au, "Operation cannot be completed while an acquisition is in progress."},
    {0x8004400Bu, "I/O error writing to TEDS one-wire device controller: %s."},
    {0x8004400Cu, "SendSoftStart can only be used when the Start source is software."},
    {0x8004400Du, "The fifo experienced an overflow condition and acquisition has been halted%s."},
    {0x8004400Eu, "The device returned an invalid VRT data frame: %s"},
    {0x8004400Fu, "Start is required to gather data but has not occurred."},
    {0x80044010u, "Streaming is already enabled. To change streaming parameters, disable streaming and then re-enable."},
    {0x80044011u, "One or more errors have occurred in a separate driver thread. Check your error queue for details."},
    {0x80044012u, "SendSoftSync can only be used when the Sync source is software."},
    {0x80044013u, "The device at the specified slot (%s) is not a model supported by this driver."},
    {0x80044014u, "The operation is only valid when streaming is enabled."},
    {0x80044015u, "The currently loaded calibration is invalid: %s."},
    {0x80044016u, "This operation cannot be completed when connected to multiple plug-in modules."},
    {0x80044017u, "The value of %s (%s) conflicts with the value of %s (%s)."},
    {0x80044018u, "The current device configuration is beyond the capabilities of the instrument: %s"},
    {0x80044019u, "An error has occurred during synchronization: %s"},
    {0x8004401Au, "Error writing file: %s"},
    {0x8004401Bu, "Operation not allowed when DataReaderEnabled is set to False: %s"},
    {0x00044000u, "The fifo experienced an overflow condition, and some data has been lost."},
    {0x00044001u, "A newer revision of the %s has been detected - it is advisable to upgrade this product"},
    {0x00044002u, "A direct PCIe connection is not available for the card in slot %s. A socket connection will be used instead."},
    {0x00044003u, "Maximum time exceeded while retrieving data from the instrument. Some data may have been lost."},
    {0x80044050u, "Virtual instrument not consistent across slots."},
    {0x80044051u, "No modules initialized."},
    {0x80044052u, "Log file already open."},
    {0x80044053u, "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append."},
    {0x80044054u, "The specified module does not exist at the specified slot%s."},
    {0x80044101u, "This span is not available when oversampling is enabled."},
    {0x80044102u, "The Immediate source cannot be included when performing logical-OR or logical-AND operations with other sources."},
    {0x80044103u, "This callback has already been registered. A callback may only be registered once."},
    {0x80044104u, "This operation cannot be performed while the alarm is enabled"},
    {0x80044105u, "Measurement State must be Idle to synchronize"},
    {0x80044106u, "This operation cannot be performed while unsynchronized"},
    {0x80044107u, "TEDS cannot be enabled while the channel's input is being actively driven"},
    {0x80044108u, "Measurements may not be initiated while TEDS is enabled on any channels"},
    {0x80044109u, "Analog channel trigger sources cannot be enabled at the same time as other trigger source types."},
    {0x80044201u, "No waveforms available."},
    {0x80044202u, "Waveform in use."},
    {0x80044203u, "No sequences available."},
    {0x80044204u, "Sequence in use."},
    {0x80044205u, "Invalid Waveform Channel. Waveform was created on channel %s and is being configured on channel %s."},
    {0x80044206u, "Failed to program arbitrary waveform: %s"},
    {0x80044207u, "Cannot enable while in shutdown."},
    {0x80044301u, "A conflicting route already exists"},
    {0x80044302u, "Trigger line already reserved"},
    {0x80044303u, "Trigger line is not reserved"},
    {0x80044304u, "The route from %s, %s to %s, %s is not a valid route."},
    {0x80044401u, "The specified channels are from different plug-in modules."},
    {0x80044402u, "The specified setPath string is discontinuous."},
    {0x80044403u, "Unknown slot number."},
    {0x80044404u, "Internal error occurred while processing scanlist."},
    {0x80044405u, "The specified channel is not a source."},
    {0x80044406u, "Unknown channel specified for channel one."},
    {0x80044407u, "Unknown channel specified for channel two."},
    {0x80044408u, "Relay(s) currently in use."},
    {0x80044409u, "Cannot disconnect a channel or relay from itself"},
    {0x8004440Au, "Invalid coil value."},
    {0x8004440Cu, "Unknown exclude list."},
    {0x8004440Du, "Duplicate exclude list name. Another exclude list entry is identified by the specified name."},
    {0x8004440Eu, "Exclude list violated."},
    {0x80044410u, "Internal driver data structure corruption."},
    {0x80044411u, "Resource conflict exists."},
    {0x80044412u, "Invalid switch path."},
    {0x80044413u, "Invalid boolean value."},
    {0x80044414u, "Communication error."},
    {0x80044415u, "Error occurred while parsing the switch path string."},
    {0x80044416u, "Channel wire modes do not match."},
    {0x80044417u, "Unknown relay name."},
    {0x80044418u, "Source channels list violated."},
    {0x80044419u, "Cannot toggle relay."},
    {0x8004441Au, "FPGA commanded drive state does not match with confidence readback."},
    {0x8004441Bu, "Unknown bit pattern set."},
    {0x8004441Cu, "Cannot query relay state."},
    {0x8004441Du, "Cannot query odometer of a relay that is controlled by multiple coils."},
    {0x8004441Eu, "Cannot execute scanlist because a relay in the scanlist cannot perform MBB."},
    {0x80044420u, "Interface not available in this mode."},
    {0x80044421u, "Internal driver null pointer detected."},
    {0x80044422u, "Device configuration file malformed. %s"},
    {0x80044423u, "Device configuration file not available."},
    {0x80044424u, "Must specify slot number(s) when simulating."},
    {0x80044425u, "Simulation environment variable not found."},
    {0x80044426u, "Unknown module type. Must specify module name when simulating."},
    {0x80044451u, "Self Test has detected faulty relays."},
    {0x80044452u, "Self Test cannot be performed due to unknown errors."},
    {0xBAAD0001u, "Stack function not yet implemented."},
    {0xBAAD0002u, "Memory could not be allocated."},
    {0xBAAD0003u, "Internal inconsistency."},
    {0xBAAD0004u, "Unknown network error occurred."},
    {0xBAAD0005u, "Stack library requires initialization."},
    {0xBAAD0006u, "No compatible sockets support found."},
    {0xBAAD0007u, "TCP/IP unsupported."},
    {0xBAAD0008u, "Local address is in use."},
    {0xBAAD0009u, "Local address is unavailable."},
    {0xBAAD000Au, "Subsystem is out of resources."},
    {0xBAAD000Bu, "The network is down."},
    {0xBAAD000Cu, "Network is unreachable."},
    {0xBAAD000Du, "Device is unreachable."},
    {0xBAAD000Eu, "Socket is already connected."},
    {0xBAAD000Fu, "Remote connection was refused."},
    {0xBAAD0010u, "Connection timed out."},
    {0xBAAD0011u, "Network connection was lost."},
    {0xBAAD0012u, "Network would block."},
    {0xBAAD0013u, "Network call already in progress."},
    {0xBAAD0014u, "Network call is invalid."},
    {0xBAAD0015u, "Data could not be sent."},
    {0xBAAD0016u, "Part of the data could not be sent."},
    {0xBAAD0017u, "Partially read message is waiting to be read."},
    {0xBAAD0018u, "No data to receive."},
    {0xBAAD0019u, "There is nothing to do."},
    {0xBAAD001Au, "Network timeout."},
    {0xBAAD001Bu, "An error occurred, check each node for details."},
    {0xBAAD001Cu, "Duplicate entry."},
    {0xBAAD001Du, "Network client handle is invalid."},
    {0xBAAD001Eu, "Index is not associated with a known connection."},
    {0xBAAD001Fu, "Address is invalid."},
    {0xBAAD0020u, "Network socket is invalid."},
    {0xBAAD0021u, "Passed buffer is invalid."},
    {0xBAAD0022u, "Failed to decode received network data."},
    {0xBAAD0023u, "Data size is not supported."},
    {0xBAAD0024u, "Cannot parse argument format."},
    {0xBAAD0025u, "Bad operation response message."},
    {0xBAAD0026u, "Operation response does not match expected."},
    {0xBAAD0027u, "Operation valid only during initialization."},
    {0xBAAD0028u, "You hold the lock to this resource."},
    {0xBAAD0029u, "You do not hold the lock to this resource."},
    {0xBAAD002Au, "Time value is invalid."},
    {0xBAAD002Bu, "Received array length is larger than that specified."},
    {0xBAAD002Cu, "Operation arguments do not match expected."},
    {0xBAAD002Du, "Network permission denied."},
    {0xBAADF00Du, "Operation is not supported on this resource."},
    {0x80008001u, "Access to uninitialized resource."},
    {0x80008002u, "An internal error occurred."},
    {0x80008003u, "Invalid arguments."},
    {0x80008004u, "Timeout."},
    {0x80008005u, "Out of memory."},
    {0x80008006u, "File operation failed."},
    {0x80008007u, "Read/write blocked."},
    {0x80008008u, "Problem with sub-processes."},
    {0x80008009u, "Resource is empty."},
    {0x8000800Au, "Internal I/O error."},
    {0x8000800Bu, "Resource is busy."},
    {0x8000800Cu, "Initialize call to an already initialized resource."},
    {0x8000800Du, "Resource is full."},
    {0x8000800Eu, "Action not supported."},
    {0x8000800Fu, "Bad format."},
    {0x80008010u, "Internal I/O data error."},
    {0x80008011u, "Internal I/O timeout."},
    {0x80008012u, "Internal block I/O timeout."},
    {0x80008013u, "Out of sync."},
    {0x80008014u, "Not ready."},
    {0x80048001u, "An internal error has occurred."},
    {0x80048002u, "This operation has been cancelled because a relay-open failsafe condition has occurred."},
    {0x80048003u, "An internal null pointer was encountered."},
    {0x80048004u, "This operation could not be completed because the device was busy."},
    {0x80048005u, "This firmware does not support the algorithm version requested by the plugin card. Please upgrade your firmware."},
    {0x80048006u, "The requested channel is not valid."},
    {0x80048007u, "The instrument has failed to allocate memory for the result."},
    {0x80048008u, "The device configuration file was not parsed correctly or did not contain required information."},
    {0x800B4001u, "Channel name specified is unknown."},
    {0x800B4002u, "The length of data received is Not in the valid Range."},
    {0x800B4003u, "There is no reference created to the RTD Channel."},
    {0x800B8001u, "NULL pointer argument in a call."},
    {0x800B8002u, "INVALID CHANNEL NUMBER"},
    {0x800B8003u, "RTD Simulator firmware internal error"},
    {0x800B8004u, "Could not parse device configuration file, or did not get all expected information"},
    {0x800B8005u, "None of the channels are enabled"},
    {0x800B8006u, "Trigger source is not set to software"},
    {0x800B8007u, "Card is already intiated"},
    {0x800B8008u, "Dynamic memory allocation failed in RTD Simulator firmware module."},
    {0x800B8009u, "Invalid calibration file slot specified"},
    {0x800B800Au, "The incorrect password was supplied when attempting to overwrite factory calibration data."},
    {0x800B800Bu, "The provided calibration data could not be parsed"},
    {0x800B800Cu, "Invalid calibration constant type"},
    {0x800B800Du, "Could not parse calibration file, or did not get all expected values"},
    {0x800B800Eu, "Invalid mode specified"},
    {0x800B800Fu, "Card is not initiated yet"},
    {0x800B8010u, "Card is not in calibration mode"},
    {0x800B8011u, "The user specified invalid number of preset points"},
    {0x800B8012u, "The channel cannot be enabled when there is a BackplaneFail safe or Overcurrent status"},
    {0xFFFF4001u, "Cannot read a write only attribute."},
    {0xFFFF4002u, "Property template not initialized properly."},
    {0xFFFF4003u, "Unknown error occurred."},
    {0xFFFF4004u, "The modules specified are from different IP addresses."},
    {0xFFFF4005u, "Unknown module type.  Must specify module name when simulating."},
    {0xFFFF4006u, "Cannot connect to multiple instruments on the same slot number."},
    {0xFFFF4007u, "Cannot connect to slot 0 of an instrument."},
    {0xFFFF4008u, "The specified module does not exist at the specified slot."},
    {0xFFFF4009u, "Unable to open log file."},
    {0xFFFF400Au, "Invalid log file access mode.  Valid modes are 'w' for write, or 'a' for append."},
    {0xFFFF400Bu, "Unable to connect to the specified instrument.  Error '%s'"},
    {0xFFFF400Cu, "Log file already open."},
    {0xFFFF400Du, "Cannot write a read only attribute."},
    {0xFFFF400Eu, "Internal driver null pointer detected."},
    {0xFFFF400Fu, "Function not implemented."},
    {0xFFFF4010u, "Must specify slot number(s) when simulating."},
    {0xFFFF4011u, "Simulation environment variable not found."},
    {0xFFFF4012u, "Log file not open."},
    {0xFFFF4013u, "Logging mode off."},
    {0xFFFF4014u, "The DCF doesn't match the module type specified in the Initialize DriverSetup string."},
    {0xFFFF4015u, "Device configuration file malformed. %s"},
    {0xFFFF4016u, "Device configuration file not available."},
    {0xFFFF4017u, "Device configuration file version not supported."},
    {0xFFFF4018u, "Interface not available in this mode."},
    {0xFFFF4019u, "Module not found."},
    {0xFFFF401Au, "Internal error - retrieved configuration map inconsistent"},
    {0xFFFF401Bu, "Function not supported in simulation mode"},
    {0xFFFF401Cu, "Invalid config name"},
    {0xFFFF401Du, "Virtual instrument not consistent across slots."},
    {0xFFFF401Eu, "IO error: %s."},
    {0xFFFF401Fu, "IO timeout error: %s."},
    {0xFFFF4024u, "No modules initialized."},
    {0xFFFF4025u, "Triggers are not consistent across slots.  Have the trigger input/output been configured?"},
    {0xFFFF4026u, "Specified trigger is in use."},
    {0xFFFF4027u, "In immediate mode with multiple slots, an output trigger is needed to synchronize between slots."},
    {0xFFFF4028u, "Driver error queue reached maximum size. Some errors after this point may have gone unrecorded."},
    {0xFFFF4029u, "This driver only supports talking to one slot at a time, but attempted to connect to more than one slot."},
    {0x7FFF4001u, "IO layer error on close."},
    {0x7FFF4002u, "The requested data is ready, but is too large for a single call to return. A partial data return has been performed."},
    {0x80018016u, "Driven state of one or more relays not matching with commanded state."},
    {0x80028004u, "Range is higher than what the instrument provides."},
    {0x80038001u, "Undefined LxiSync system error."},
    {0x80100001u, "Data test failed on the server side."},
    {0x80058007u, "Comparator - FPGA Internal Error."},
    {0x80088004u, "Dio FPGA Internal Error."},
    {0x80068014u, "No waveforms available."},
    {0x80078001u, "Unknown error occurred while scanning."},
    {0x80098004u, "Multifunction firmware internal error"},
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
};
// clang-format on

int32_t asCode(uint32_t code) { return static_cast<int32_t>(code); }

// Counts "%s" without overlap by resuming two characters after each hit. In "Driver error code %s:
// %s" the hits are at 18 and 22; the next search starts at 24, the end of the text, finds nothing
// and leaves the count at 2. An empty text gives 0. Other conversions and lone percent signs are
// not counted, which is what lets a later test find them by comparing this count with the number
// of percent signs.
size_t countConversions(std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", at + 2)) {
    ++count;
  }
  return count;
}

// Goes through the lookup and not through the tables directly, so a row that is present but
// shadowed by an earlier one with the same code would fail here as well. The checks are EXPECTs,
// so one wrong text does not hide the rows after it.
TEST(ErrorTexts, EveryFixedTextWordForWord) {
  const ErrorManager errors(nullptr);
  // Collects the codes already visited. It guards the list in this file, not the tables: a row
  // pasted twice would otherwise be checked twice and give a false idea of how much is covered.
  std::set<uint32_t> seen;
  for (const FixedText& row : kFixedTexts) {
    SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << row.code);
    // insert reports false in second when the code was there before, so the failure points at the
    // repeated row itself, with its code from the trace.
    EXPECT_TRUE(seen.insert(row.code).second) << "listed twice";
    // Compares the text before formatting, so the conversions have to match too: for 0x80044001
    // the expected value still contains "%s".
    EXPECT_EQ(errors.lookupText(asCode(row.code)), row.text);
    // A text without conversions has to come through formatting unchanged, double spaces included.
    // Texts with conversions are left out because getMessage, called without arguments, fills them
    // with empty strings: 0x80044001 would give "A network error has occurred: ." and differ from
    // its row.
    if (countConversions(row.text) == 0) {
      EXPECT_EQ(errors.getMessage(asCode(row.code)), row.text);
    }
  }
  // The total is made up of 53 IVI rows, 94 driver rows, 134 rows of the fully given device
  // families, 9 single rows for other device families and 38 class rows. Change it together with
  // the list; a row that is dropped by accident is noticed here and nowhere else in this test.
  EXPECT_EQ(seen.size(), 328u);
}

// The sizes catch a row that was added or lost even when its text looks right. Anyone adding a
// code has to raise the size here and, depending on the table, also extend the list of fixed texts
// or the ranges in the last test.
TEST(ErrorTexts, TablesHaveTheirSizesAndEndRows) {
  using namespace error_tables;
  // These two tables hold nothing but codes, so 53 and 94 match the number of their rows in
  // kFixedTexts exactly. Every row in them is therefore checked word for word, provided no code
  // occurs twice.
  EXPECT_EQ(iviMessageTexts().size(), 53u);
  EXPECT_EQ(driverMessageTexts().size(), 94u);
  // Each loop variable is a span, a view of the table, so taking it by value copies no rows. Just
  // these two tables close with a row that stands for no real code.
  for (auto table : {deviceCodeTexts(), classCodeTexts()}) {
    // Has to stop the test, because back() on an empty span is undefined behaviour.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().code, kEndRowCode);
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses. The text is
    // the same one that the lookup gives for a code found in no table, as the gaps in the last
    // test show.
    EXPECT_STREQ(table.back().text, "(undefined error)");
  }
  // Counts the end row: 519 codes and one more. The 519 are the 134 device codes listed word for
  // word above and the 385 codes that the last test walks through.
  EXPECT_EQ(deviceCodeTexts().size(), 520u);
  // 38 class codes plus the end row. All 38 appear in kFixedTexts, from 0x00010001 to 0x8003000A.
  EXPECT_EQ(classCodeTexts().size(), 39u);
}

// A code in two places would make the lookup order decide silently; a text
// with a conversion other than "%s" or more than four of them could not be
// formatted as the callers expect.
TEST(ErrorTexts, NoCodeTwiceAndOnlyStringConversions) {
  using namespace error_tables;
  // Maps each code to the name of the table in which it was first met. One map serves all four
  // tables, so a clash between two tables is found just like one within a table. With the sizes
  // checked above it ends up holding 53 + 94 + 519 + 38 = 704 codes.
  std::map<uint32_t, std::string> where;
  // The last row is cut off the device and class tables because both end with kEndRowCode, and the
  // second one would be reported as a duplicate. This relies on those tables having at least that
  // row: on an empty table size() - 1 would wrap round to a huge count. The other two tables go in
  // whole, as they have no such row.
  const std::pair<const char*, std::span<const ErrorCodeText>> tables[] = {
      {"ivi", iviMessageTexts()},
      {"driver", driverMessageTexts()},
      {"device", deviceCodeTexts().first(deviceCodeTexts().size() - 1)},
      {"class", classCodeTexts().first(classCodeTexts().size() - 1)},
  };
  for (const auto& [name, rows] : tables) {
    for (const ErrorCodeText& row : rows) {
      // The table name is part of the trace because the code alone does not say which of the four
      // tables holds the faulty row.
      SCOPED_TRACE(testing::Message() << name << std::hex << " code 0x" << row.code);
      // Stops the test at a null text, since building a string_view from a null pointer on the
      // next line would be undefined behaviour.
      ASSERT_NE(row.text, nullptr);
      EXPECT_FALSE(std::string_view(row.text).empty());
      // emplace leaves an existing entry alone and returns an iterator to it. On a duplicate,
      // it->second therefore names the table that had the code first, while the trace names the
      // current one.
      const auto [it, inserted] = where.emplace(row.code, name);
      EXPECT_TRUE(inserted) << "also in " << it->second;
      const std::string_view text(row.text);
      // Counts percent signs of every kind, so that the comparison below can reveal those that do
      // not start a "%s".
      size_t percents = 0;
      for (char c : text) {
        percents += c == '%' ? 1 : 0;
      }
      // Equal counts mean that each percent sign begins a "%s". A "%d" gives 1 against 0, an
      // escaped "%%" gives 2 against 0, and "%%s" gives 2 against 1, so all three fail. A text
      // that needs a literal percent sign would thus break this rule.
      EXPECT_EQ(percents, countConversions(text));
      // Four is the largest number in use, for example in 0x80044304, "The route from %s, %s to
      // %s, %s is not a valid route."
      EXPECT_LE(countConversions(text), 4u);
    }
  }
}

// The device rows of the other module families each carry a text, and every
// family keeps exactly its codes.
TEST(ErrorTexts, OtherDeviceFamiliesHaveAllTheirCodes) {
  // Both ends belong to the range, so a single code is written with first equal to last, as in
  // {0x8001400A, 0x8001400A}.
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  // A family with holes in its numbering is split at each hole. The codes from 0x80014001 to
  // 0x8001401E take four ranges, of 8, 1, 3 and 15 codes, because 0x80014009, 0x8001400B and
  // 0x8001400F do not exist. The ends are hexadecimal: 0x80018001 to 0x80018025 is 37 codes, not
  // 25.
  const Range ranges[] = {
      {0x00014001, 0x00014003}, {0x80014001, 0x80014008}, {0x8001400A, 0x8001400A}, {0x8001400C, 0x8001400E},
      {0x80014010, 0x8001401E}, {0x80018001, 0x80018025}, {0x80024001, 0x80024009}, {0x80028001, 0x8002807A},
      {0x00034001, 0x00034001}, {0x00038001, 0x00038001}, {0x80034001, 0x80034003}, {0x80038001, 0x80038020},
      {0x80100001, 0x80100003}, {0x80054001, 0x80054007}, {0x80058001, 0x80058023}, {0x80084001, 0x80084004},
      {0x80088001, 0x80088014}, {0x80064001, 0x80064003}, {0x80068001, 0x8006801F}, {0x80074001, 0x8007400E},
      {0x80078001, 0x80078003}, {0x80094001, 0x80094005}, {0x80098001, 0x80098019},
  };
  const ErrorManager errors(nullptr);
  // Runs on across the ranges and is not reset for each one, so it ends as the sum of all their
  // lengths.
  size_t count = 0;
  for (const Range& range : ranges) {
    // The inclusive comparison would loop forever for a last value of 0xFFFFFFFF, because code
    // would wrap to 0. The highest end in the list is 0x80100003, well below that.
    for (uint32_t code = range.first; code <= range.last; ++code, ++count) {
      // Asks whether there is a text, not what it says; the wording is checked for just the rows
      // that kFixedTexts also lists, such as 0x80018016. The code is added to the message in hex
      // because this loop sets no trace.
      EXPECT_NE(errors.lookupText(asCode(code)), "(undefined error)") << std::hex << code;
    }
  }
  // Guards the ranges themselves, since a mistyped end could otherwise leave codes unchecked
  // without a failure. Together with the 134 device codes in kFixedTexts and the end row it gives
  // 385 + 134 + 1 = 520, the size of the device table, so no row there escapes both tests.
  EXPECT_EQ(count, 385u);
  // Codes in the gaps between the ranges are not in any table.
  for (uint32_t gap : {0x80014009u, 0x8001400Bu, 0x8001400Fu, 0x80018026u, 0x8002807Bu, 0x80100004u}) {
    EXPECT_EQ(errors.lookupText(asCode(gap)), "(undefined error)") << std::hex << gap;
  }
}

}  // namespace
