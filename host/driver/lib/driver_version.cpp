// Version of the driver library, as the build was configured.
namespace ohmlane {
extern const char* const kDriverVersion;
const char* const kDriverVersion = "4.3.0";
}  // namespace ohmlane
