// Any text a member call carries, escaped as a trace attribute value, must
// give a document that an XML parser accepts and reads back as the text
// with only invalid characters replaced.
#include <expat.h>

#include <cstdlib>
#include <string>

#include "platform/com/utf.h"
#include "framework/trace_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string document = "<r a=\"" + EscapeXmlAttribute(text) + "\"/>";
  struct Seen {
    std::string value;
    bool found = false;
  } seen;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &seen);
  XML_SetStartElementHandler(parser, [](void* user, const XML_Char*, const XML_Char** attributes) {
    auto* s = static_cast<Seen*>(user);
    if (attributes[0] != nullptr) {
      s->value = attributes[1];
      s->found = true;
    }
  });
  if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_ERROR || !seen.found) {
    std::abort();
  }
  XML_ParserFree(parser);
  // Valid text without controls other than CR, LF and TAB comes back as it went in.
  const std::string valid = zrix::utf16ToUtf8(zrix::utf8ToUtf16(text));
  bool plain = valid == text;
  for (const unsigned char c : text) {
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') plain = false;
  }
  if (plain && text.find("\xEF\xBF\xBE") == std::string::npos && text.find("\xEF\xBF\xBF") == std::string::npos &&
      seen.value != text) {
    std::abort();
  }
  return 0;
}
