#pragma once
// The entry every member of the driver and channel objects runs between the
// COM call and its implementation member, in this order: the scope policy
// locks the session (the driver's for a driver member; a channel member
// first finds its driver); the member's call context is pushed on the
// driver's stack; a session that is not initialised is refused (unless the
// member may run before Initialize); the thread's error information is
// cleared; the out-pointers are tested in parameter order by their names;
// the [out, retval] value is reset; the trace record starts; the member is
// refused on its excluded model family; and the simulation store answers
// while simulating, or else the implementation member does. No exception
// leaves it.
//
// A member is a getter, a setter or a method, each one statement:
//
//   member<"put_Output">().Put(val, Stored(), &LibOhmlaneChannel::put_Output)
//   Member<IZrixOhmlaneTrigger, "get_OutputSource">().Get(val, Stored(), [&](int32_t* source) { ... })
//   Member<IIviDriverUtility, "SelfTest">().Call([&] { ... }, InOut("TestResult", testResult), ...)
//
// The value type's traits and the parameter forms are in member_values.h:
// a getter body that takes the native value (bool for VARIANT_BOOL,
// std::string for BSTR) has it converted into the out-value when it
// succeeds; any other body writes the out-value itself (enumerations as
// the int32_t of the same representation).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ZrixOhmlane.h"
#include "framework/call_context.h"
#include "framework/driver.h"
#include "framework/ivi_inherent.h"
#include "member_values.h"
#include "framework/method_trace.h"
#include "platform/com/errorinfo.h"


// A lambda forced inline that throws nothing: GCC takes its GNU attribute
// after the exception specification, clang before it.
#if defined(__clang__)
#define OHMLANE_INLINE_NOEXCEPT __attribute__((always_inline)) noexcept
#else
#define OHMLANE_INLINE_NOEXCEPT noexcept __attribute__((always_inline))
#endif

namespace zrix_ohmlane {

// What a member answers without a session, also where no driver is left to
// raise the message.
inline constexpr HRESULT kNotInitialized = MessageResult(kMessageNotInitialized);

// The tests the entry makes besides the out-pointers.
struct MemberRules {
  bool beforeInitialize = false;    // no initialised test
  const char* refusedOn = nullptr;  // the model family on which the member is refused
};
inline constexpr MemberRules kAfterInitialize{};
inline constexpr MemberRules kBeforeInitialize{true, nullptr};
inline constexpr MemberRules kRefusedOnTr3300{false, "TR3300"};
inline constexpr MemberRules kRefusedOnPqm{false, "PQM"};

// A member's name as a template argument.
template <std::size_t N>
struct MemberName {
  constexpr MemberName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  char text[N];
};

// The interface names of the call contexts.
template <typename I>
inline constexpr const char* kInterfaceName = nullptr;
template <> inline constexpr const char* kInterfaceName<IZrixOhmlane> = "IZrixOhmlane";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlanePlatform> = "IZrixOhmlanePlatform";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlaneTrigger> = "IZrixOhmlaneTrigger";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlaneChannels> = "IZrixOhmlaneChannels";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlaneTemperature> = "IZrixOhmlaneTemperature";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlaneSelfTest> = "IZrixOhmlaneSelfTest";
template <> inline constexpr const char* kInterfaceName<IZrixOhmlaneChannel> = "IZrixOhmlaneChannel";
template <> inline constexpr const char* kInterfaceName<IIviDriver> = "IIviDriver";
template <> inline constexpr const char* kInterfaceName<IIviDriverOperation> = "IIviDriverOperation";
template <> inline constexpr const char* kInterfaceName<IIviDriverIdentity> = "IIviDriverIdentity";
template <> inline constexpr const char* kInterfaceName<IIviComponentIdentity> = "IIviComponentIdentity";
template <> inline constexpr const char* kInterfaceName<IIviDriverUtility> = "IIviDriverUtility";

// The call context of member Method of interface I: made on the member's
// first call, under the one-time initialisation of function-local statics,
// and kept until the module goes.
template <typename I, MemberName Method>
const CallContext& MemberContext() {
  static_assert(kInterfaceName<I> != nullptr, "an interface of the driver or channel object");
  static const CallContext context(zrix::iidOf<I>, kInterfaceName<I>, Method.text);
  return context;
}

// How a member answers while the session simulates (step 10 of the
// entry); otherwise, and always for an Unsimulated member, its
// implementation member answers.
struct Unsimulated {
  template <typename Session, typename T, typename Implement>
  HRESULT Get(CNode&, const CallContext&, Session&, T*, Implement&& implement) const {
    return implement();
  }
  template <typename Session, typename T, typename Implement>
  HRESULT Put(CNode&, const CallContext&, Session&, T, Implement&& implement) const {
    return implement();
  }
};
struct Zero {};

// From the node's simulation store, under the member's qualified name
// ("IZrixOhmlaneChannel.Output"): a getter answers the stored value, or its
// default while none is stored (a value, or a function that works it out
// on each call; zero unless given); a setter stores the value as passed.
template <typename Default = Zero>
struct Stored {
  // Constructors, not aggregate initialisation from parentheses, which
  // clang 14 does not take.
  Stored() = default;
  constexpr explicit Stored(Default value) : fallback(std::move(value)) {}

  Default fallback{};

  template <typename Session, typename T, typename Implement>
  HRESULT Get(CNode& node, const CallContext& context, Session& session, T* val, Implement&& implement) const {
    return withEntry<T>(node, context, session, implement, [&](auto& entry) {
      using Kept = typename ValueTraits<T>::Stored;
      if (entry.IsValid()) {
        *val = static_cast<T>(entry.value);
      } else if constexpr (std::is_same_v<Default, Zero>) {
        *val = static_cast<T>(Kept{});
      } else if constexpr (std::is_invocable_v<const Default&>) {
        *val = static_cast<T>(static_cast<Kept>(fallback()));
      } else {
        *val = static_cast<T>(static_cast<Kept>(fallback));
      }
    });
  }

  template <typename Session, typename T, typename Implement>
  HRESULT Put(CNode& node, const CallContext& context, Session& session, T val, Implement&& implement) const {
    return withEntry<T>(node, context, session, implement, [&](auto& entry) {
      entry.value = static_cast<typename ValueTraits<T>::Stored>(val);
      entry.SetValid();
    });
  }

 private:
  // While simulating, use(entry) on the member's cache entry (made
  // invalid on first use); otherwise the implementation member.
  template <typename T, typename Session, typename Implement, typename Use>
  static HRESULT withEntry(CNode& node, const CallContext& context, Session& session, Implement& implement, Use&& use) {
    if (!session.GetSimulate()) {
      return implement();
    }
    auto* entry = node.GetCacheEntry<typename ValueTraits<T>::Stored>(context.QualifiedName);
    if (entry == nullptr) {
      return E_OUTOFMEMORY;
    }
    use(*entry);
    return S_OK;
  }
};
Stored() -> Stored<Zero>;
template <typename Default>
Stored(Default) -> Stored<Default>;

// A getter's fixed answer, a value or a function worked out on each call.
template <typename Answer>
struct Fixed {
  constexpr explicit Fixed(Answer value) : answer(std::move(value)) {}

  Answer answer;

  template <typename Session, typename T, typename Implement>
  HRESULT Get(CNode&, const CallContext&, Session& session, T* val, Implement&& implement) const {
    if (!session.GetSimulate()) {
      return implement();
    }
    if constexpr (std::is_invocable_v<const Answer&>) {
      *val = static_cast<T>(answer());
    } else {
      *val = static_cast<T>(answer);
    }
    return S_OK;
  }
};
template <typename Answer>
Fixed(Answer) -> Fixed<Answer>;

template <typename S>
inline constexpr bool kIsSimulation = false;
template <>
inline constexpr bool kIsSimulation<Unsimulated> = true;
template <typename D>
inline constexpr bool kIsSimulation<Stored<D>> = true;
template <typename A>
inline constexpr bool kIsSimulation<Fixed<A>> = true;

// The value type of an instrument layer's getter or setter, int32_t
// (Class::*)(Value*) or int32_t (Class::*)(Value).
template <typename M>
struct InstrumentMember;
template <typename Class, typename Value>
struct InstrumentMember<int32_t (Class::*)(Value*)> {
  using Type = Value;
};
template <typename Class, typename Value>
struct InstrumentMember<int32_t (Class::*)(Value)> {
  using Type = Value;
};

// One member's entry on the node and session its scope gives, inlined
// whole into each member (as a member written out by hand would be). The
// scope policy has
//   HRESULT Run(entry): takes the lock and calls entry(CNode& node, Session&
//     session); the session answers GetSimulate();
//   and, for implementation members given as instrument members,
//   HRESULT Read(session, getter, Value* out) and Write(session, setter, value).
template <typename Scope>
class MemberEntry {
 public:
  MemberEntry(Scope scope, const CallContext& context, const MemberRules& rules)
      : scope_(scope), context_(context), rules_(rules) {}

  // A property getter: its [in] parameters (an indexed property's), then
  // "val". The body answers with the native value or writes val itself;
  // it may be an instrument member the scope reads.
  template <typename T, typename Simulation, typename Body, typename... Inputs>
    requires kIsSimulation<Simulation>
  __attribute__((always_inline)) HRESULT Get(T* val, Simulation simulation, Body&& body, In<Inputs>... inputs) {
    return run(
        [&](CNode& node, auto& session, CMethodTrace&) {
          return simulation.Get(node, context_, session, val, [&]() -> HRESULT {
            if constexpr (std::is_member_function_pointer_v<std::remove_cvref_t<Body>>) {
              using Value = typename InstrumentMember<std::remove_cvref_t<Body>>::Type;
              return implement(val, [&](Value* out) { return scope_.Read(session, body, out); });
            } else {
              return implement(val, body);
            }
          });
        },
        inputs..., Out<T>("val", val));
  }
  template <typename T, typename Body, typename... Inputs>
    requires(!kIsSimulation<std::remove_cvref_t<Body>>)
  __attribute__((always_inline)) HRESULT Get(T* val, Body&& body, In<Inputs>... inputs) {
    return Get(val, Unsimulated{}, body, inputs...);
  }

  // A property setter: the body gets the native value (bool for a
  // VARIANT_BOOL, int32_t for an enumeration); it may be an instrument
  // member the scope writes.
  template <typename T, typename Simulation, typename Body>
    requires kIsSimulation<Simulation>
  __attribute__((always_inline)) HRESULT Put(T val, Simulation simulation, Body&& body) {
    return run(
        [&](CNode& node, auto& session, CMethodTrace&) {
          return simulation.Put(node, context_, session, val, [&]() -> HRESULT {
            if constexpr (std::is_member_function_pointer_v<std::remove_cvref_t<Body>>) {
              return scope_.Write(session, body, ValueTraits<T>::Native(val));
            } else {
              return body(ValueTraits<T>::Native(val));
            }
          });
        },
        In<T>{"val", val});
  }
  template <typename T, typename Body>
    requires(!kIsSimulation<std::remove_cvref_t<Body>>)
  __attribute__((always_inline)) HRESULT Put(T val, Body&& body) {
    return Put(val, Unsimulated{}, body);
  }

  // A method with its [in] and [in, out] parameters; the body answers (it
  // may take the trace record).
  template <typename Body, typename... Parameters>
  __attribute__((always_inline)) HRESULT Call(Body&& body, Parameters... parameters) {
    return run(
        [&](CNode&, auto&, CMethodTrace& record) -> HRESULT {
          if constexpr (std::is_invocable_v<Body&, CMethodTrace&>) {
            return body(record);
          } else {
            return body();
          }
        },
        parameters...);
  }

 private:
  // The implementation member of a getter, with the conversion the body's
  // parameter asks for.
  template <typename T, typename Body>
  static HRESULT implement(T* val, Body&& body) {
    using Traits = ValueTraits<T>;
    if constexpr (requires { typename Traits::Converted; }) {
      if constexpr (std::is_invocable_v<Body&, typename Traits::Converted*>) {
        typename Traits::Converted native{};
        const HRESULT result = body(&native);
        return FAILED(result) ? result : Traits::Convert(native, val, result);
      } else {
        return body(val);
      }
    } else {
      return body(Traits::Direct(val));
    }
  }

  // The steps of the entry in their order, then respond(node, session,
  // record): the simulated answer or the implementation member.
  template <typename Respond, typename... Parameters>
  __attribute__((always_inline)) HRESULT run(Respond&& respond, const Parameters&... parameters) {
    return scope_.Run([&](CNode& node, auto& session) OHMLANE_INLINE_NOEXCEPT -> HRESULT {
      try {
        CDriver* driver = node.GetDriver();
        if (driver == nullptr) {
          return kNotInitialized;
        }
        CallContextScope pushed(driver, context_);
        if (FAILED(pushed.Result())) {
          return pushed.Result();
        }
        if (!rules_.beforeInitialize && !node.IsInitialized()) {
          return node.Error(kMessageNotInitialized);
        }
        SetErrorInfo(0, nullptr);
        HRESULT result = S_OK;
        ((result = SUCCEEDED(result) ? parameters.Test(node, context_) : result), ...);
        if (FAILED(result)) {
          return result;
        }
        (parameters.Reset(), ...);
        {
          CMethodTrace record(node.GetTrace(), context_.InterfaceName, context_.MethodName, &result,
                              std::initializer_list<TraceParameter*>{parameters.Trace()...});
          if (rules_.refusedOn != nullptr && node.InstrumentFamilyIs(rules_.refusedOn)) {
            result = node.Error(kMessageModelNotSupported, {context_.MethodName});
          } else {
            result = respond(node, session, record);
          }
        }
        return result;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      } catch (...) {
        return E_FAIL;
      }
    });
  }

  Scope scope_;
  const CallContext& context_;
  MemberRules rules_;
};

}  // namespace zrix_ohmlane
