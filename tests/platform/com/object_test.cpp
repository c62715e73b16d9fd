// Object templates: reference counts, QueryInterface identity, creation
// failures, aggregation and the object lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/object.h"

namespace {

using zrix::ComPtr;

// Tests the object templates with small classes of its own. Counter keeps a global tally of living
// instances and can be told to fail its construction, so a test can see whether an object was
// really destroyed. Outer aggregates a Counter and passes queries for ICounter on to it. The tests
// go through createInstance and ComPtr, and read reference counts from what AddRef returns.
inline constexpr IID IID_ICounter = zrix::guid("{7D3E1A00-0000-4000-8000-000000000001}");

struct ICounter : IUnknown {
  static constexpr const IID& interfaceId = IID_ICounter;
  virtual HRESULT Increment(LONG* value) = 0;

 protected:
  // Protected and not virtual, so nobody can delete an object through this interface; its life
  // ends through Release.
  ~ICounter() = default;
};

// Counter objects now in existence. The tests compare it with exact numbers, so each must have
// released its Counters by the time it ends.
std::atomic<int> alive{0};
// While true, each new Counter fails in FinalConstruct. It is shared by the tests, so whoever sets
// it must set it back.
std::atomic<bool> failConstruct{false};

class Counter : public zrix::ComClass<Counter, ICounter, ISupportErrorInfo> {
 public:
  static constexpr bool aggregatable = true;
  Counter() { ++alive; }
  ~Counter() override { --alive; }
  HRESULT FinalConstruct() { return failConstruct ? E_OUTOFMEMORY : S_OK; }

  HRESULT Increment(LONG* value) override {
    zrix::ObjectLock lock(*this);
    zrix::ObjectLock again(*this);  // the lock is recursive
    count_ = count_ + 1;            // a plain field, guarded by the lock
    *value = count_;
    return S_OK;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ICounter ? S_OK : S_FALSE; }

 private:
  LONG count_ = 0;
};

// Doesn't declare the aggregatable flag that Counter sets, so creating it with an outer object is
// refused.
class NotAggregatable : public zrix::ComClass<NotAggregatable, ICounter> {
 public:
  HRESULT Increment(LONG*) override { return S_OK; }
};

// An outer object that aggregates a Counter.
class Outer : public zrix::ComClass<Outer, IDispatch> {
 public:
  // Passing the own identity makes the Counter part of this object. The request must be for
  // IID_IUnknown, as an aggregated creation that asks for another interface fails with
  // E_INVALIDARG.
  HRESULT FinalConstruct() { return zrix::createInstance<Counter>(identity(), IID_IUnknown, inner_.putVoid()); }
  void FinalRelease() { inner_.reset(); }
  void* queryOther(REFIID riid) {
    void* p = nullptr;
    // QueryInterface adds a reference, which the next line gives back; the pointer stays good
    // because inner_ keeps the Counter alive. Other interface ids answer null.
    if (riid == IID_ICounter && SUCCEEDED(inner_->QueryInterface(riid, &p))) {
      static_cast<IUnknown*>(p)->Release();  // findInterface answers without a reference
    }
    return p;
  }
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }

 private:
  ComPtr<IUnknown> inner_;
};

TEST(ObjectTemplates, CountsIdentityAndDestruction) {
  {
    ComPtr<ICounter> counter;
    ASSERT_EQ(zrix::createInstance<Counter>(nullptr, IID_ICounter, counter.putVoid()), S_OK);
    EXPECT_EQ(alive, 1);
    ComPtr<ISupportErrorInfo> support = counter.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(counter.as<IUnknown>().get(), support.as<IUnknown>().get());
    EXPECT_FALSE(counter.as<IDispatch>());
    EXPECT_EQ(counter->AddRef(), 3u);  // counter, support and this one; the temporaries are gone
    counter->Release();
  }
  EXPECT_EQ(alive, 0);
}

TEST(ObjectTemplates, CreationFailuresDestroyTheObject) {
  ComPtr<ICounter> counter;
  // The Counter doesn't offer IDispatch, so the creation fails and must not leave an instance
  // behind.
  EXPECT_EQ(zrix::createInstance<Counter>(nullptr, IID_IDispatch, counter.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(alive, 0);
  failConstruct = true;
  EXPECT_EQ(zrix::createInstance<Counter>(nullptr, IID_ICounter, counter.putVoid()), E_OUTOFMEMORY);
  failConstruct = false;
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(counter);
  // A plain Counter serves as the outer object here; the two calls below are refused, so it never
  // gets an inner one.
  ComPtr<IUnknown> outer;
  ASSERT_EQ(zrix::createInstance<Counter>(nullptr, IID_IUnknown, outer.putVoid()), S_OK);
  EXPECT_EQ(zrix::createInstance<NotAggregatable>(outer.get(), IID_IUnknown, counter.putVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(zrix::createInstance<Counter>(outer.get(), IID_ICounter, counter.putVoid()), E_INVALIDARG);
}

TEST(ObjectTemplates, AggregatedInterfacesDelegateToTheOuterObject) {
  {
    ComPtr<IDispatch> outer;
    ASSERT_EQ(zrix::createInstance<Outer>(nullptr, IID_IDispatch, outer.putVoid()), S_OK);
    // Only Counter is tallied, so the 1 is the inner object that Outer made in its FinalConstruct.
    EXPECT_EQ(alive, 1);
    ComPtr<ICounter> counter = outer.as<ICounter>();
    ASSERT_TRUE(counter);
    // The inner interface answers the outer identity and the outer's interfaces.
    EXPECT_EQ(counter.as<IUnknown>().get(), outer.as<IUnknown>().get());
    EXPECT_TRUE(counter.as<IDispatch>());
    LONG value = 0;
    counter->Increment(&value);
    EXPECT_EQ(value, 1);
    outer.reset();
    EXPECT_EQ(alive, 1);  // the counter's reference keeps the whole aggregate
  }
  EXPECT_EQ(alive, 0);
}

TEST(ObjectTemplates, AtomicCountAndLockAcrossThreads) {
  ComPtr<ICounter> counter;
  ASSERT_EQ(zrix::createInstance<Counter>(nullptr, IID_ICounter, counter.putVoid()), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // Each round takes and drops a reference while other threads do the same, which strains
        // the count as well as the lock.
        ComPtr<ICounter> copy = counter;
        LONG value;
        copy->Increment(&value);
      }
    });
  }
  for (auto& th : threads) th.join();
  LONG value = 0;
  counter->Increment(&value);
  // 4 threads with 1000 rounds each, plus the call just above: 4001. A lost update would make it
  // smaller.
  EXPECT_EQ(value, 4001);
  // Only counter and this call hold references now, so every copy made in the threads was given
  // back exactly once.
  EXPECT_EQ(counter->AddRef(), 2u);
  counter->Release();
}

}  // namespace
