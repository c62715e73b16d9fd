#pragma once
// The machine's configuration store of instrument drivers: logical names,
// driver sessions, hardware assets, software modules, virtual names with
// ranges and the configurable initial settings, read from one JSON file.
//
// Where the file is: the process-default location is the environment
// variable ZRIX_IVI_CONFIG_STORE, else the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\IVI\ConfigStore "ProcessDefaultLocation"
// (empty when neither is set); the master location is the value
// "MasterLocation" of that key, else kDefaultMasterLocation. A reader takes
// the process-default location when it is not empty, else the master one. A missing file means that
// there is no store; a file that cannot be read, is not a regular file or is
// not a valid store is an error whose text names the file and the place of
// the fault. Loading takes time linear in the size of the file.
//
// File format (every member but "name" optional):
// {
//   "logicalNames":   [{"name": "Bench1", "session": "PQM-Session"}],
//   "sessions":       [{"name": "PQM-Session", "hardwareAsset": "Rack3",
//                       "softwareModule": "ZrixOhmlane",
//                       "cache": true, "interchangeCheck": false,
//                       "queryInstrStatus": false, "rangeCheck": true,
//                       "recordCoercions": false, "simulate": false,
//                       "driverSetup": "Model=PQM-2105",
//                       "virtualNames": [{"name": "Ch", "mapTo": "CH",
//                         "ranges": [{"min": 1, "max": 4, "startingPhysicalIndex": 1}]}],
//                       "dataComponents": [<component>...]}],
//   "hardwareAssets": [{"name": "Rack3", "ioResourceDescriptor": "TCPIP::127.0.0.5::INSTR"}],
//   "softwareModules":[{"name": "ZrixOhmlane", "physicalNames": ["Channel!!CH1"],
//                       "dataComponents": [<component>...]}]
// }
// <component>: {"name": "...", "type": "String" | "Integer" | "Real" |
//   "Boolean" | "Structure" | another type name, "value": <text, 32-bit
//   integer, number or boolean by type>, "components": [<component>...] for
//   a Structure}. Names of logical names, sessions, assets and modules are
//   unique and compared without regard to ASCII letter case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace config_store {

inline constexpr const char* kLocationVariable = "ZRIX_IVI_CONFIG_STORE";
inline constexpr const char* kRegistryKey = "SOFTWARE\\IVI\\ConfigStore";
inline constexpr const char* kDefaultMasterLocation = "/var/lib/zrix/ivi/IviConfigurationStore.json";
// A virtual-name range names at most this many indices.
inline constexpr int64_t kMaxRangeNames = 65536;
// Store files larger than this are refused.
inline constexpr size_t kMaxFileBytes = 16u << 20;

enum class ComponentKind { String, Integer, Real, Boolean, Structure, Other };

struct DataComponent {
  std::string name;
  std::string typeName;
  ComponentKind kind = ComponentKind::Other;
  std::string stringValue;
  int32_t integerValue = 0;
  double realValue = 0.0;
  bool booleanValue = false;
  std::vector<DataComponent> components;  // of a Structure
};

// The component of that name (exact), or null.
const DataComponent* FindComponent(const std::vector<DataComponent>& components, std::string_view name);

struct VirtualRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t startingPhysicalIndex = 0;
};

struct VirtualName {
  std::string name;
  std::string mapTo;
  std::vector<VirtualRange> ranges;
};

struct HardwareAsset {
  std::string name;
  std::string ioResourceDescriptor;
};

struct SoftwareModule {
  std::string name;
  std::vector<DataComponent> dataComponents;
  std::vector<std::string> physicalNames;
};

struct DriverSession {
  std::string name;
  const HardwareAsset* hardwareAsset = nullptr;    // owned by the store
  const SoftwareModule* softwareModule = nullptr;  // owned by the store
  bool cache = true;
  bool interchangeCheck = false;
  bool queryInstrStatus = false;
  bool rangeCheck = true;
  bool recordCoercions = false;
  bool simulate = false;
  std::string driverSetup;
  std::vector<VirtualName> virtualNames;
  std::vector<DataComponent> dataComponents;
};

enum class LoadStatus { Loaded, NoStore, Invalid };

struct LoadResult {
  LoadStatus status = LoadStatus::NoStore;
  std::string error;  // for Invalid: what is wrong and where
};

class ConfigStore {
 public:
  ConfigStore() = default;
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  static std::string ProcessDefaultLocation();
  static std::string MasterLocation();
  // The process-default location when it is not empty, else the master one.
  static std::string Location();

  // Replaces the contents with the file's; on failure the store is empty.
  LoadResult Deserialize(const std::string& location);
  // The same from a text in memory; origin names it in error texts.
  LoadResult Parse(std::string_view text, std::string_view origin);

  // A logical name first, then a session name.
  const DriverSession* FindDriverSession(std::string_view name) const;
  const SoftwareModule* FindSoftwareModule(std::string_view name) const;
  const HardwareAsset* FindHardwareAsset(std::string_view name) const;

  const std::vector<DriverSession>& Sessions() const { return sessions_; }
  const std::vector<SoftwareModule>& SoftwareModules() const { return modules_; }
  const std::vector<HardwareAsset>& HardwareAssets() const { return assets_; }

 private:
  friend class StoreReader;
  void clear();

  // Name lookups: the ASCII lower-cased name to the entry's index.
  using NameIndex = std::unordered_map<std::string, size_t>;

  std::vector<std::pair<std::string, std::string>> logicalNames_;
  std::vector<HardwareAsset> assets_;
  std::vector<SoftwareModule> modules_;
  std::vector<DriverSession> sessions_;
  NameIndex logicalIndex_;  // to the index of the session it names
  NameIndex assetIndex_;
  NameIndex moduleIndex_;
  NameIndex sessionIndex_;
};

}  // namespace config_store
