/* What attribute_list_c.c (compiled as C) offers the tests. */
#ifndef CAPI_TEST_ATTRIBUTE_LIST_C_H
#define CAPI_TEST_ATTRIBUTE_LIST_C_H

#ifdef __cplusplus
extern "C" {
#endif

struct CAttributeRow {
  long id;
  const char* name;
  int type;
  int access;
  int channel;
  int session;
};

int cAttributeCount(void);
const struct CAttributeRow* cAttributeRow(int index);
/* 0 when a session could be made, used and disposed from C. */
int cSessionRoundTrip(void);

#ifdef __cplusplus
}
#endif

#endif
