#pragma once
// What the trace tests share: a fresh folder, registry root and empty
// configuration store per test with COM entered on the thread, reading a
// trace file back, parsing it with expat, and the record texts with their
// times, thread and counter values blanked out.
#include <expat.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/runtime.h"

namespace framework_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty when expat accepts the whole text, else its complaint.
inline std::string XmlProblem(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string problem;
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
    problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return problem;
}

class TraceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrix-trace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "registry");
    ::setenv("ZRIX_REGISTRY_ROOT", (folder_ / "registry").c_str(), 1);
    ::setenv("ZRIX_IVI_CONFIG_STORE", (folder_ / "no-store.json").c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    // Every trace file a test wrote is well-formed.
    std::error_code walk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, walk)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xml") {
        EXPECT_EQ(XmlProblem(ReadFile(entry.path().string())), "") << entry.path();
      }
    }
    CoUninitialize();
    ::unsetenv("ZRIX_REGISTRY_ROOT");
    ::unsetenv("ZRIX_IVI_CONFIG_STORE");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& folder() const { return folder_; }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
};

// The attribute values expat reads back for one attribute name, in order.
inline std::vector<std::string> XmlAttributeValues(const std::string& text, const std::string& name) {
  struct State {
    std::string name;
    std::vector<std::string> values;
  } state{name, {}};
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
    auto* s = static_cast<State*>(data);
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      if (s->name == attributes[i]) s->values.emplace_back(attributes[i + 1]);
    }
  });
  XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
  XML_ParserFree(parser);
  return state.values;
}

// Times, thread ids and counters as "*".
inline std::string Normalised(std::string text) {
  for (const char* name : {" StartTime=\"", " Thread=\"", " Timestamp=\"", " ExecutionTime=\""}) {
    const std::string key = name;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
      const size_t start = at + key.size();
      const size_t end = text.find('"', start);
      if (end == std::string::npos) break;
      text.replace(start, end - start, "*");
    }
  }
  return text;
}

}  // namespace framework_test
