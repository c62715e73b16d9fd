#pragma once
// Taking an option string apart: the name=value pairs of a text and the
// DriverSetup part of an option string.
#include <string>
#include <string_view>

#include "framework/name_table.h"

using PairTable = NameTable<std::string>;

// Finds, left to right, every run of one or more characters other than ","
// and "=", then "=", then again such a run (both runs as long as they can
// be; the next search starts after the previous match); splits each at its
// "=", trims name and value and sets table[name] = value. Text that no match
// covers is skipped: 'a=b=c' gives only a -> b.
void SplitOptionPairs(std::string_view text, PairTable& table);

struct OptionStringParts {
  bool hasDriverSetup = false;
  std::string optionPart;   // everything before "DRIVERSETUP", or the whole text
  std::string driverSetup;  // everything after its "=", in the letter case passed
};

// Looks for "DRIVERSETUP=" in any letter case; failing that for
// "DRIVERSETUP " followed only by blanks up to an "=" (or to the end).
OptionStringParts SplitDriverSetup(std::string_view optionString);
