#pragma once
// What the test in-process server offers: a calculator class with error
// information and a listener class under a test category, reached through
// IDispatch.
#include "platform/com/com.h"

inline constexpr CLSID CLSID_TestCalculator = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C01}");
inline constexpr CLSID CLSID_TestListener = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C02}");
// Registered by the server's static initialiser as a built-in class (no
// registry), a calculator too.
inline constexpr CLSID CLSID_TestBuiltIn = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C03}");
inline constexpr CLSID CLSID_TestUnregistered = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9CFF}");
inline constexpr CATID CATID_TestListeners = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C10}");
inline constexpr IID IID_ICalculator = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C20}");
// The server's type library, version 1.0, locale 0x0409: ICalculator
// (Add 0x60010000, Divide 0x60010001, ModuleLocks 0x60010002), the enum
// TestColor (Red 0, Green 1000) and the coclass TestCalculator.
inline constexpr GUID LIBID_TestServer = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C30}");
inline constexpr GUID GUID_TestColor = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C31}");

inline constexpr const char16_t* kCalculatorProgId = u"ZrixTest.Calculator";
inline constexpr const char16_t* kCalculatorVersionedProgId = u"ZrixTest.Calculator.1";

struct ICalculator : IUnknown {
  static constexpr const IID& interfaceId = IID_ICalculator;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  // b == 0: E_INVALIDARG with error information "ZrixTest: division by zero".
  virtual HRESULT Divide(LONG a, LONG b, LONG* quotient) = 0;
  // The module's lock count (objects alive plus server locks).
  virtual HRESULT ModuleLocks(LONG* count) = 0;

 protected:
  ~ICalculator() = default;
};

// Listener dispatch members: OnTraceEvent (method, 4 arguments),
// EventCount (get, VT_I4), LastEvent (get, VT_BSTR "pid|source|kind|text").
inline constexpr DISPID kDispOnTraceEvent = 1;
inline constexpr DISPID kDispEventCount = 2;
inline constexpr DISPID kDispLastEvent = 3;
