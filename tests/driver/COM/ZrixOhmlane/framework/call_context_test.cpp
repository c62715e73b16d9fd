// Call contexts: the qualified name rule, the stack's order, its pool of
// node blocks, refusals on an empty stack, scopes that pop on every way
// out, and pushes from several threads.
#include "framework/call_context.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "test_driver.h"

namespace {

using framework_test::kOtherInterface;
using framework_test::kTestInterface;

TEST(CallContext, QualifiedNames) {
  // A leading get_ or put_ is cut from the method name before it is joined to the interface name
  // with a dot. The match is case-sensitive and needs the underscore, so Get_Value, PUT_x and
  // plain get stay whole, while get_ alone leaves nothing after the dot.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"IZrixOhmlaneChannel", "put_Output", "IZrixOhmlaneChannel.Output"},
      {"IIviDriverOperation", "get_Simulate", "IIviDriverOperation.Simulate"},
      {"IIviDriverUtility", "ResetWithDefaults", "IIviDriverUtility.ResetWithDefaults"},
      {"IIviDriver", "Initialize", "IIviDriver.Initialize"},
      {"IFace", "get_", "IFace."},
      {"IFace", "Get_Value", "IFace.Get_Value"},
      {"IFace", "PUT_x", "IFace.PUT_x"},
      {"IFace", "get", "IFace.get"},
      {"IFace", "", "IFace."},
  };
  for (const auto& [interfaceName, method, qualified] : cases) {
    const CallContext context(kTestInterface, interfaceName, method);
    EXPECT_EQ(context.QualifiedName, qualified) << method;
    // The prefix is lost only in the qualified form; MethodName keeps the text it was given.
    EXPECT_EQ(context.MethodName, method);
    EXPECT_EQ(context.InterfaceId, kTestInterface);
  }
}

TEST(CallContextStack, NewestFirstWithBlocksOfTen) {
  CallContextStack stack;
  // Starting from a non-null value shows that a failing Top writes null to its out parameter
  // instead of leaving it alone.
  const CallContext* top = reinterpret_cast<const CallContext*>(1);
  EXPECT_EQ(stack.Top(&top), E_FAIL);
  EXPECT_EQ(top, nullptr);
  EXPECT_EQ(stack.Pop(), E_FAIL);
  EXPECT_EQ(stack.Count(), 0u);

  // The stack hands back the address of the pushed context, not a copy, so the vector must be
  // complete before the first push: growing it later would move the elements.
  std::vector<CallContext> contexts;
  for (int i = 0; i < 11; ++i) {
    contexts.emplace_back(kTestInterface, "I", "m" + std::to_string(i));
  }
  for (size_t i = 0; i < contexts.size(); ++i) {
    ASSERT_EQ(stack.Push(contexts[i]), S_OK);
    ASSERT_EQ(stack.Top(&top), S_OK);
    EXPECT_EQ(top, &contexts[i]);
    // A block holds ten entries: pushes 0 to 9 share the first, and the push at i = 10 takes the
    // second.
    EXPECT_EQ(stack.BlockCount(), i < 10 ? 1u : 2u);
  }
  // The decrement sits in the condition, so the body sees 10 down to 0 and the unsigned index
  // never wraps inside it.
  for (size_t i = contexts.size(); i-- > 0;) {
    ASSERT_EQ(stack.Top(&top), S_OK);
    EXPECT_EQ(top, &contexts[i]);
    ASSERT_EQ(stack.Pop(), S_OK);
  }
  EXPECT_EQ(stack.Count(), 0u);
  EXPECT_EQ(stack.BlockCount(), 0u);
  EXPECT_EQ(stack.Pop(), E_FAIL);
  EXPECT_EQ(stack.BlockCount(), 0u);
}

TEST(CallContextScope, NestsAndPopsOnEveryWayOut) {
  auto driver = framework_test::NewDriver();
  static const CallContext outer(kTestInterface, "IIviDriver", "Initialize");
  static const CallContext inner(kOtherInterface, "IIviDriverUtility", "Reset");
  EXPECT_EQ(driver->GetCallContext(), nullptr);
  {
    CallContextScope first(driver.get(), outer);
    EXPECT_EQ(first.Result(), S_OK);
    EXPECT_EQ(driver->GetCallContext(), &outer);
    {
      CallContextScope second(driver.get(), inner);
      EXPECT_EQ(driver->GetCallContext(), &inner);
    }
    EXPECT_EQ(driver->GetCallContext(), &outer);
    try {
      // Unwinding destroys this scope before the handler runs, so outer must be on top again
      // afterwards.
      CallContextScope third(driver.get(), inner);
      throw std::runtime_error("leaves early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(driver->GetCallContext(), &outer);
  }
  EXPECT_EQ(driver->CallContexts().Count(), 0u);
  EXPECT_EQ(driver->PopCallContext(), E_FAIL);
  // A null driver is accepted: the scope reports S_OK, and its destructor must cope with having no
  // driver to pop from.
  CallContextScope none(nullptr, outer);
  EXPECT_EQ(none.Result(), S_OK);
}

TEST(CallContextStack, PushesAndPopsFromSeveralThreads) {
  CallContextStack stack;
  static const CallContext context(kTestInterface, "I", "m");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stack] {
      for (int i = 0; i < 2000; ++i) {
        // All threads push the same context, so Top gives the same address whichever thread pushed
        // last. Each thread also has its own push outstanding when it calls Top, so the stack
        // cannot be empty at that point.
        ASSERT_EQ(stack.Push(context), S_OK);
        const CallContext* top = nullptr;
        ASSERT_EQ(stack.Top(&top), S_OK);
        ASSERT_EQ(top, &context);
        ASSERT_EQ(stack.Pop(), S_OK);
      }
    });
  }
  for (std::thread& thread : threads) {
    // The lambdas hold the stack by reference, so all threads must end before the counts are read
    // and the stack goes out of scope.
    thread.join();
  }
  EXPECT_EQ(stack.Count(), 0u);
  EXPECT_EQ(stack.BlockCount(), 0u);
}

}  // namespace
