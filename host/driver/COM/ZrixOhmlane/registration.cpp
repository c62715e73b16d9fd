// The server's three registry scripts as registrar tables.
#include "module.h"

namespace zrix_ohmlane {

namespace reg = zrix::registry;

namespace {

// Both strings are taken by value and moved on, so literals and temporaries will do. Markers such
// as %MODULE% pass through unchanged.
reg::RegValue text(std::string name, std::string value) { return {std::move(name), reg::Value::string(std::move(value))}; }

reg::RegKey key(std::string name, std::vector<reg::RegValue> values, std::vector<reg::RegKey> subkeys = {},
                reg::KeyRule rule = reg::KeyRule::Plain) {
  return {std::move(name), rule, std::move(values), std::move(subkeys)};
}

}  // namespace

// The markers stay in the tables until applyScript hands over the values from Replacements().
// AppID itself is NoRemove because other COM servers keep their entries under it.
std::vector<reg::RegKey> AppIdScript() {
  return {key("AppID", {},
              {key("%APPID%", {text("", "ZrixOhmlaneLib")}), key("ZrixOhmlane.dll", {text("AppID", "%APPID%")})},
              reg::KeyRule::NoRemove)};
}

// For the progId ZrixOhmlane.Channel this gives three trees: ZrixOhmlane.Channel.1,
// ZrixOhmlane.Channel with CurVer naming the first, and the class's key under CLSID. That key is
// ForceRemove, as it belongs to this class alone; CLSID above it is shared with other servers and
// so NoRemove.
std::vector<reg::RegKey> ClassScript(REFCLSID clsid, const std::string& progId, const std::string& description) {
  const std::string versioned = progId + ".1";
  const std::string clsidText = zrix::guidText(clsid);
  return {
      key(versioned, {text("", description)}, {key("CLSID", {text("", clsidText)})}),
      key(progId, {text("", description)},
          {key("CLSID", {text("", clsidText)}), key("CurVer", {text("", versioned)})}),
      key("CLSID", {},
          {key(clsidText, {text("", description), text("AppID", "%APPID%")},
               {key("ProgID", {text("", versioned)}), key("VersionIndependentProgID", {text("", progId)}),
                key("InprocServer32", {text("", "%MODULE%"), text("ThreadingModel", "Both")}),
                key("TypeLib", {text("", zrix::guidText(LIBID_ZrixOhmlaneLib))})},
               reg::KeyRule::ForceRemove)},
          reg::KeyRule::NoRemove),
  };
}

std::vector<reg::RegKey> DriverClassScript() {
  return ClassScript(CLSID_ZrixOhmlane, "ZrixOhmlane.ZrixOhmlane", "ZrixOhmlane Class");
}

std::vector<reg::RegKey> ChannelClassScript() {
  return ClassScript(CLSID_ZrixOhmlaneChannel, "ZrixOhmlane.Channel", "ZrixOhmlaneChannel Class");
}

}  // namespace zrix_ohmlane
