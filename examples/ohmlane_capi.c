/* The driver from C: open a session, set and read channel attributes through
 * channel selectors, run the self-test, the error query and the revision
 * query, read the relay odometers, and close. Every function returns a
 * status; a failure shows as "error [status]" with the session's text.
 *
 *   ohmlane_capi [RESOURCE [OPTIONS]]
 *
 * Without arguments the session simulates its instrument. With a resource,
 * for instance
 *   ohmlane_capi "TCPIP0::192.168.1.20::INSTR" "Cache=false"
 * it talks to the modules there. Link with -lZrixOhmlane_64. */
#include <stdio.h>
#include <string.h>

#include "ZrixOhmlane.h"

static int failures = 0;

/* Prints the outcome of one call: nothing more on success, the status and
 * the session's error text (or the status text) otherwise. */
static ViStatus check(ViSession vi, const char* what, ViStatus status) {
  if (status == VI_SUCCESS) {
    return status;
  }
  ViStatus code = 0;
  ViChar text[512] = "";
  ZrixOhmlane_GetError(vi, &code, sizeof text, text);
  if (text[0] == '\0') {
    ZrixOhmlane_error_message(vi, status, text);
  }
  printf("  %s: %s [0x%08X] %s\n", what, status < 0 ? "error" : "warning", (unsigned)status, text);
  if (status < 0) {
    ++failures;
  }
  return status;
}

static void channels(ViSession vi) {
  ViInt32 count = 0;
  if (check(vi, "channel count", ZrixOhmlane_GetAttributeViInt32(vi, "", ZRIXOHMLANE_ATTR_CHANNEL_COUNT, &count))) {
    return;
  }
  printf("channels: %d\n", (int)count);
  ViChar first[64] = "";
  ViChar last[64] = "";
  check(vi, "first channel", ZrixOhmlane_GetChannelName(vi, 1, sizeof first, first));
  check(vi, "last channel", ZrixOhmlane_GetChannelName(vi, count, sizeof last, last));

  /* One selector names both channels: a setter sets them in order. */
  ViChar both[160];
  snprintf(both, sizeof both, "%s,%s", first, last);
  if (count > 1) {
    check(vi, "set output", ZrixOhmlane_SetAttributeViReal64(vi, both, ZRIXOHMLANE_ATTR_OUTPUT, 1500.25));
  } else {
    check(vi, "set output", ZrixOhmlane_SetAttributeViReal64(vi, first, ZRIXOHMLANE_ATTR_OUTPUT, 1500.25));
  }
  check(vi, "enable", ZrixOhmlane_SetAttributeViBoolean(vi, first, ZRIXOHMLANE_ATTR_ENABLED, VI_TRUE));
  check(vi, "switch mode", ZrixOhmlane_SetAttributeViInt32(vi, first, ZRIXOHMLANE_ATTR_SWITCH_MODE,
                                                           ZRIXOHMLANE_VAL_SWITCH_MODE_BREAK_BEFORE_MAKE));

  ViReal64 output = 0;
  ViBoolean enabled = VI_FALSE;
  ViInt32 mode = 0;
  if (!check(vi, "read output", ZrixOhmlane_GetAttributeViReal64(vi, first, ZRIXOHMLANE_ATTR_OUTPUT, &output)) &&
      !check(vi, "read enabled", ZrixOhmlane_GetAttributeViBoolean(vi, first, ZRIXOHMLANE_ATTR_ENABLED, &enabled)) &&
      !check(vi, "read mode", ZrixOhmlane_GetAttributeViInt32(vi, first, ZRIXOHMLANE_ATTR_SWITCH_MODE, &mode))) {
    printf("%s: output %.2f ohm, %s, switch mode %d\n", first, output, enabled ? "enabled" : "disabled", (int)mode);
  }
  if (count > 1 && !check(vi, "read last output",
                          ZrixOhmlane_GetAttributeViReal64(vi, last, ZRIXOHMLANE_ATTR_OUTPUT, &output))) {
    printf("%s: output %.2f ohm\n", last, output);
  }
  /* A getter reads one channel: a range is refused. */
  ViStatus refused = ZrixOhmlane_GetAttributeViReal64(vi, "CH1-CH2", ZRIXOHMLANE_ATTR_OUTPUT, &output);
  printf("reading CH1-CH2 gives 0x%08X\n", (unsigned)refused);
  ZrixOhmlane_ClearError(vi);
}

static void utility(ViSession vi) {
  ViInt16 result = 0;
  ViChar message[256] = "";
  if (!check(vi, "self_test", ZrixOhmlane_self_test(vi, &result, message))) {
    printf("self test: %d \"%s\"\n", (int)result, message);
  }
  ViInt32 code = 0;
  if (!check(vi, "error_query", ZrixOhmlane_error_query(vi, &code, message))) {
    printf("error query: %d \"%s\"\n", (int)code, message);
  }
  ViChar driverRev[256] = "";
  ViChar instrRev[256] = "";
  if (!check(vi, "revision_query", ZrixOhmlane_revision_query(vi, driverRev, instrRev))) {
    printf("driver revision %s, instrument revision %s\n", driverRev, instrRev);
  }
  ViInt32 counts[16];
  ViInt32 actual = 0;
  if (!check(vi, "odometers", ZrixOhmlane_GetOdometers(vi, VI_NULL, "K1,K2", 16, counts, &actual))) {
    printf("odometers of K1,K2:");
    for (ViInt32 i = 0; i < actual; ++i) {
      printf(" %d", (int)counts[i]);
    }
    printf("\n");
  }
}

int main(int argc, char** argv) {
  ViChar resource[256] = "TCPIP0::127.0.0.1::INSTR";
  const char* options = "Simulate=true";
  if (argc > 1) {
    snprintf(resource, sizeof resource, "%s", argv[1]);
    options = argc > 2 ? argv[2] : "";
  }
  ViChar prefix[32] = "";
  ZrixOhmlane_GetAttributeViString(VI_NULL, "", IVI_ATTR_SPECIFIC_DRIVER_PREFIX, sizeof prefix, prefix);
  printf("%s on %s (%s)\n", prefix, resource, options);

  ViSession vi = VI_NULL;
  if (check(VI_NULL, "init", ZrixOhmlane_InitWithOptions(resource, VI_FALSE, VI_FALSE, options, &vi)) < 0) {
    return 1;
  }
  channels(vi);
  utility(vi);
  if (check(vi, "close", ZrixOhmlane_close(vi)) < 0) {
    return 1;
  }
  printf("closed, %d failed call%s\n", failures, failures == 1 ? "" : "s");
  return 0;
}
