#include "comm/resource_descriptor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <type_traits>

namespace {

struct SplitCase {
  const char* descriptor;
  std::deque<std::string> items;
};

TEST(ResourceDescriptor, SplitsIntoItems) {
  const SplitCase cases[] = {
      {"TCPIP0::10.0.0.5::inst0::INSTR", {"TCPIP0::10.0.0.5::inst0::INSTR"}},
      {"TCPIP::a::INSTR|TCPIP::b::INSTR", {"TCPIP::a::INSTR", "TCPIP::b::INSTR"}},
      {"a,b", {"a", "b"}},
      // "::slot" keeps a comma list together; "|" always splits first.
      {"a::slot1_1,b::slot2_1", {"a::slot1_1,b::slot2_1"}},
      {"A::SLOT1_1,B::Slot2_1", {"A::SLOT1_1,B::Slot2_1"}},
      {"a::slot1_1|b,c", {"a::slot1_1", "b,c"}},
      {"a|b,c", {"a", "b,c"}},
      // Only white space at the end goes; items are not trimmed.
      {"a|b   ", {"a", "b"}},
      {"TCPIP0::10.0.0.5::INSTR\r\n", {"TCPIP0::10.0.0.5::INSTR"}},
      {"a, b \t", {"a", " b"}},
      {" a", {" a"}},
      // Empty items are kept.
      {"a||b", {"a", "", "b"}},
      {"|a|", {"", "a", ""}},
      {",", {"", ""}},
      {"", {""}},
      {"   ", {""}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitResourceList(c.descriptor), c.items) << "descriptor: \"" << c.descriptor << "\"";
  }
}

struct NormaliseCase {
  const char* item;
  const char* normalised;
  const char* host;
  const char* suffix;
};

TEST(ResourceDescriptor, NormalisesItemsAndSeparatesSuffix) {
  const NormaliseCase cases[] = {
      {"TCPIP0::10.0.0.5::inst0::INSTR", "10.0.0.5", "10.0.0.5", ""},
      {"tcpip0::10.0.0.5::inst0::instr", "10.0.0.5", "10.0.0.5", ""},
      {"TCPIP::10.0.0.5::INST3::INSTR", "10.0.0.5::inst3", "10.0.0.5", "3"},
      {"tcpip::myhost::slot2_1::instr", "myhost::slot2_1", "myhost", "slot2_1"},
      {"TCPIP0::MyHost.Lab::SLOT12_3::INSTR", "myhost.lab::slot12_3", "myhost.lab", "slot12_3"},
      {"host:8080", "host:8080", "host:8080", ""},
      {"TCPIP0::10.0.0.5:8080::INST2::INSTR", "10.0.0.5:8080::inst2", "10.0.0.5:8080", "2"},
      {"TCPIP0::10.0.0.5:1::slot1_1", "10.0.0.5:1::slot1_1", "10.0.0.5:1", "slot1_1"},
      {"10.0.0.5:65535::INSTR", "10.0.0.5:65535", "10.0.0.5:65535", ""},
      {"10.0.0.5", "10.0.0.5", "10.0.0.5", ""},
      {"TCPIP12::10.0.0.5", "10.0.0.5", "10.0.0.5", ""},
      // Leading white space goes with the prefix.
      {" TCPIP0::10.0.0.6::INSTR", "10.0.0.6", "10.0.0.6", ""},
      // The instance is read like std::stoi: white space and a sign allowed,
      // digits up to the first non-digit.
      {"h::inst-0", "h", "h", ""},
      {"h::inst 7", "h::inst 7", "h", " 7"},
      {"h::inst12abc", "h::inst12abc", "h", "12abc"},
      {"h::inst2147483647", "h::inst2147483647", "h", "2147483647"},
      // Only the last "::INSTR" is removed.
      {"h::inst4::INSTR::INSTR", "h::inst4::instr", "h", "4::instr"},
      // The card name after the last "::slot".
      {"h::slot1::slot2_1", "h::slot1::slot2_1", "h::slot1", "slot2_1"},
      // Unrecognised suffixes and empty items pass through.
      {"h::foo", "h::foo", "h::foo", ""},
      {"", "", "", ""},
      {"::INSTR", "", "", ""},
      // A host name that merely contains "tcpip" stays whole.
      {"TCPIP0::labtcpip1::INSTR", "labtcpip1", "labtcpip1", ""},
      {"MyTcpipHost::inst2", "mytcpiphost::inst2", "mytcpiphost", "2"},
      {"tcpip-gw.lab::inst2", "tcpip-gw.lab::inst2", "tcpip-gw.lab", "2"},
      {"mytcpip", "mytcpip", "mytcpip", ""},
  };
  for (const NormaliseCase& c : cases) {
    std::string item = c.item;
    ASSERT_NO_THROW(normalizeResourceString(item)) << "item: \"" << c.item << "\"";
    EXPECT_EQ(item, c.normalised) << "item: \"" << c.item << "\"";
    const std::string suffix = splitSlotSuffix(item);
    EXPECT_EQ(item, c.host) << "item: \"" << c.item << "\"";
    EXPECT_EQ(suffix, c.suffix) << "item: \"" << c.item << "\"";
  }
}

TEST(ResourceDescriptor, RejectsBadInstancePortAndPrefix) {
  const char* const items[] = {
      // No number after "::inst", or one outside the int range.
      "TCPIP0::10.0.0.5::instx::INSTR", "h::inst", "h::inst-", "h::inst3000000000", "h::inst2147483648",
      "h::inst-2147483649",
      // The last "::INSTR" goes, and what is left of the first is no instance.
      "h::instr::INSTR",
      // A port must be a number from 1 to 65535.
      "h:0", "h:65536", "h:", "h:80a", "h:-1", "h:+80", "h: 80", "h:080808", "TCPIP0::h:99999::INSTR",
      "h:8080:1", "TCPIP0::10.0.0.5:0::inst2::INSTR",
      // "TCPIP" with no "::" after it names no host.
      "TCPIP0", "tcpip", "  TCPIP3"};
  for (const char* text : items) {
    std::string item = text;
    try {
      normalizeResourceString(item);
      ADD_FAILURE() << "accepted \"" << text << "\" as \"" << item << "\"";
    } catch (const ResourceStringError& e) {
      EXPECT_STREQ(e.what(), "Invalid resource string (LAN device name)") << text;
    }
  }
}

TEST(ResourceDescriptor, ErrorIsAStandardExceptionThatCopies) {
  static_assert(std::is_base_of_v<std::exception, ResourceStringError>);
  const ResourceStringError original(kInvalidResourceStringText);
  const ResourceStringError copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_STREQ(copy.what(), "Invalid resource string (LAN device name)");
  const std::exception& base = copy;
  EXPECT_STREQ(base.what(), "Invalid resource string (LAN device name)");
}

TEST(ResourceDescriptor, WholeDescriptorToHostsAndSuffixes) {
  // Every item of a mixed descriptor, the way connect walks them.
  const std::deque<std::string> items =
      splitResourceList("TCPIP0::10.0.0.5::INSTR|TCPIP0::10.0.0.6:8080::inst3::INSTR|tcpip::pqm-a::slot2_1 \n");
  ASSERT_EQ(items.size(), 3u);
  const char* const hosts[] = {"10.0.0.5", "10.0.0.6:8080", "pqm-a"};
  const char* const suffixes[] = {"", "3", "slot2_1"};
  for (size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i];
    normalizeResourceString(item);
    EXPECT_EQ(splitSlotSuffix(item), suffixes[i]);
    EXPECT_EQ(item, hosts[i]);
  }
}

}  // namespace
