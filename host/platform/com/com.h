#pragma once
// Everything a COM client or server of the project includes: types and
// codes, GUIDs, BSTR and text conversion, VARIANT, SAFEARRAY, the base
// interfaces, error information and the owning wrappers.
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/com/utf.h"
#include "platform/com/variant.h"
#include "platform/com/wrappers.h"
