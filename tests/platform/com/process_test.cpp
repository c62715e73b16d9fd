// Module path, ids and the write-only file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/bstr.h"
#include "platform/process/file.h"
#include "platform/process/process.h"
#include "registry_root.h"

namespace {

// Checks the process helpers against what the system reports, then the write-only file in a
// temporary folder. An address is enough to find the module that contains it, so the tests pass
// functions of the library and a variable of the program.
TEST(Process, ModulePathOfLibraryAndProgram) {
  const std::string library = zrix::modulePath(reinterpret_cast<const void*>(&SysAllocString));
  // Looking for the prefix at position 0 only lets a version suffix follow the name.
  EXPECT_EQ(std::filesystem::path(library).filename().string().rfind("libzrix_com.so", 0), 0u) << library;
  EXPECT_EQ(library[0], '/');
  const std::string program = zrix::modulePath(reinterpret_cast<const void*>(&zrix::currentThreadId));
  EXPECT_EQ(program, library);  // the function lives in the library too
  // Static, so that its address lies in the program's own image; a local on the stack belongs to
  // no module file.
  static int here = 0;
  const std::string self = zrix::modulePath(&here);
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(zrix::moduleDirectory(&here), std::filesystem::path(self).parent_path().string());
  EXPECT_EQ(zrix::modulePath(nullptr), "");
  EXPECT_EQ(zrix::currentProcessId(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_NE(zrix::currentThreadId(), 0u);
  const zrix::LocalTime t = zrix::localTime();
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.millisecond >= 0 && t.millisecond < 1000);
}

using FileTest = TempRegistry;

TEST_F(FileTest, CreateReplacesWritesWholeAndSizes) {
  // A path longer than the old 260-character limit.
  std::filesystem::path dir = base();
  // Six folders of 60 characters, each with a separator, add 366 to the path, while each single
  // name stays short enough for the file system.
  for (int i = 0; i < 6; ++i) dir /= std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "trace.xml").string();
  ASSERT_GT(path.size(), 260u);
  {
    zrix::File file;
    ASSERT_EQ(file.create(path), S_OK);
    // 28 bytes, longer than the 23 written next, so a tail left by a create that didn't truncate
    // would show in the size.
    ASSERT_EQ(file.write("old contents that are longer"), S_OK);
  }
  zrix::File file;
  ASSERT_EQ(file.create(path), S_OK);
  ASSERT_EQ(file.write("<?xml version=\"1.0\"?>\r\n"), S_OK);
  EXPECT_EQ(file.flush(), S_OK);
  std::uint64_t size = 0;
  EXPECT_EQ(file.size(size), S_OK);
  EXPECT_EQ(size, 23u);
  file.close();
  EXPECT_EQ(file.write("x"), E_UNEXPECTED);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "<?xml version=\"1.0\"?>\r\n");
  // The parent folder doesn't exist and create doesn't make it; the system's error 2 comes back as
  // an HRESULT.
  EXPECT_EQ(file.create((dir / "missing" / "x").string()), hresultFromWin32(2));
}

}  // namespace
