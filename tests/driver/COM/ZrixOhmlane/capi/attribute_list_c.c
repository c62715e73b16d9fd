/* The public headers compiled as C: the attribute list expanded into a C
 * table, and a session of the session library made and read from C. */
#include <string.h>

#include "capi/ZrixOhmlane.h"
#include "platform/ivi/ivi_session.h"

#include "attribute_list_c.h"

#define ROW(id, name, type, access, channel, session) {id, #name, type, access, channel, session},
static const struct CAttributeRow rows[] = {ZRIXOHMLANE_ATTRIBUTES(ROW)};
#undef ROW

int cAttributeCount(void) { return (int)(sizeof rows / sizeof rows[0]); }

const struct CAttributeRow* cAttributeRow(int index) { return &rows[index]; }

int cSessionRoundTrip(void) {
  ViSession vi = 0;
  ViStatus code = 0;
  ViChar text[8];
  ViInt32 needed;
  int data = 0;
  void* back = VI_NULL;
  if (IviSession_New(&vi) != VI_SUCCESS || IviSession_SetDataPtr(vi, &data) != VI_SUCCESS ||
      IviSession_GetDataPtr(vi, &back) != VI_SUCCESS || back != &data) {
    return 1;
  }
  if (IviSession_SetError(vi, IVI_ERROR_BADLY_FORMED_SELECTOR, "CH1 is bad") != VI_SUCCESS) {
    return 2;
  }
  needed = IviSession_GetError(vi, (ViInt32)sizeof text, &code, text);
  if (needed != 11 || code != IVI_ERROR_BADLY_FORMED_SELECTOR || strcmp(text, "CH1 is ") != 0) {
    return 3;
  }
  if (ZRIXOHMLANE_ATTR_OUTPUT != 1150004 || IVI_ATTR_CACHE != 1050004 || VI_TRUE != 1) {
    return 4;
  }
  return IviSession_Dispose(vi) == VI_SUCCESS ? 0 : 5;
}
