/*
 * Starts the library with a status callback, prints its version and exits with the shutdown's
 * result.
 */
#include <stdio.h>
#include <zq_api.h>

static int onStatus(ZQSensor* s, MessageType t, SubMessageType st, int value, char* text) {
  (void)s, (void)t, (void)st, (void)value;
  return printf("%s\n", text); /* on a library thread */
}

int main(void) {
  const char* version = NULL;
  /* A failed start skips ZQ_API_Exit. */
  if (ZQ_API_Initalize(onStatus) != 0) return 1;
  ZQ_API_GetAPIVersion(&version);
  printf("Korvane API %s\n", version);
  return ZQ_API_Exit();
}
