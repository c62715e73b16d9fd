// Per-thread error information.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/com.h"

namespace {

using zrix::Bstr;
using zrix::ComPtr;

// Exercises the error slot that SetErrorInfo fills and GetErrorInfo empties. The helper fills an
// object through ICreateErrorInfo and hands back its IErrorInfo face, which the tests put into the
// slot and read back. The slot belongs to the calling thread and holds its own reference, so the
// tests check contents, reference counts and what a thread leaves behind when it ends.
ComPtr<IErrorInfo> makeInfo(const char16_t* description, REFGUID guid = GUID_NULL) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetDescription(description);
  create->SetSource(u"Test.Source.1");
  create->SetGUID(guid);
  create->SetHelpFile(u"help.chm");
  create->SetHelpContext(25);
  return create.as<IErrorInfo>();
}

TEST(ErrorInfo, SetThenGetTakesAndClears) {
  constexpr GUID iid = zrix::guid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  ComPtr<IErrorInfo> info = makeInfo(u"ZrixOhmlane: failed", iid);
  ASSERT_TRUE(info);
  EXPECT_EQ(SetErrorInfo(0, info.get()), S_OK);

  ComPtr<IErrorInfo> taken;
  EXPECT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  // The same pointer comes back: the slot keeps the object itself, not a copy of its fields.
  EXPECT_EQ(taken.get(), info.get());
  Bstr text, source, help;
  EXPECT_EQ(taken->GetDescription(text.put()), S_OK);
  EXPECT_EQ(text.view(), u"ZrixOhmlane: failed");
  taken->GetSource(source.put());
  EXPECT_EQ(source.view(), u"Test.Source.1");
  taken->GetHelpFile(help.put());
  EXPECT_EQ(help.view(), u"help.chm");
  DWORD context = 0;
  taken->GetHelpContext(&context);
  EXPECT_EQ(context, 25u);
  GUID guid{};
  taken->GetGUID(&guid);
  EXPECT_EQ(guid, iid);

  ComPtr<IErrorInfo> again;
  // The first read moved the slot's reference out, so the second finds nothing and leaves the
  // pointer empty.
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_FALSE(again);
}

TEST(ErrorInfo, NullClearsAndBadArguments) {
  // The temporary pointer dies at the end of this statement, so from here on only the slot's
  // reference keeps the object alive.
  SetErrorInfo(0, makeInfo(u"stale").get());
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  ComPtr<IErrorInfo> taken;
  EXPECT_EQ(GetErrorInfo(0, taken.put()), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

TEST(ErrorInfo, QueryInterfaceAnswersBothFaces) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  EXPECT_TRUE(create.as<IErrorInfo>());
  EXPECT_TRUE(create.as<IUnknown>());
  EXPECT_FALSE(create.as<IDispatch>());
  // One identity: IUnknown from either face is the same pointer.
  EXPECT_EQ(create.as<IUnknown>().get(), create.as<IErrorInfo>().as<IUnknown>().get());
}

// Each thread has its own slot: what one thread sets, another never sees.
TEST(ErrorInfo, ThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // A distinct text for each thread: t = 2 gives "thread C".
      const std::u16string mine = u"thread " + std::u16string(1, char16_t(u'A' + t));
      for (int i = 0; i < kRounds; ++i) {
        SetErrorInfo(0, makeInfo(mine.c_str()).get());
        ComPtr<IErrorInfo> back;
        if (GetErrorInfo(0, back.put()) != S_OK) {
          ++wrong[t];
          // Nothing was taken, so there is no object to ask for its description.
          continue;
        }
        Bstr text;
        back->GetDescription(text.put());
        if (text.view() != mine) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// An object handed to another thread and left in its slot is released when
// that thread ends.
TEST(ErrorInfo, ReleasedAtThreadEnd) {
  ComPtr<IErrorInfo> info = makeInfo(u"left behind");
  std::thread([&] { SetErrorInfo(0, info.get()); }).join();
  // AddRef returns the new count: 1 held by info plus 1 makes 2. A reference left in the ended
  // thread's slot would make it 3.
  EXPECT_EQ(info->AddRef(), 2u);  // only ours and the one just taken
  info->Release();
}

}  // namespace
