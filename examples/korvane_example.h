/* What the example hosts share: their arguments, checked before the library starts (it
 * broadcasts discovery from ZQ_API_Initalize on), and Ctrl+C, which the library takes over
 * while it is initialised: a host that wants it back installs its own handler after
 * ZQ_API_Initalize. C99. */
#ifndef KORVANE_EXAMPLE_H
#define KORVANE_EXAMPLE_H

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zq_api.h"

static volatile sig_atomic_t exampleInterrupted = 0;

static inline void exampleOnInterrupt(int signalNumber) {
  (void)signalNumber;
  exampleInterrupted = 1;
}

/* After ZQ_API_Initalize: Ctrl+C ends the waits of the program instead of being queued by the
 * library; ZQ_API_Exit gives SIGINT back the handling it had before ZQ_API_Initalize. */
static inline void exampleTakeInterrupt(void) { signal(SIGINT, exampleOnInterrupt); }

static inline int exampleIsHelp(const char* argument) {
  return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

/* A whole decimal number from min to max, nothing else. */
static inline int exampleParseNumber(const char* text, unsigned long min, unsigned long max,
                                     unsigned long* value) {
  char* end = NULL;
  unsigned long n;
  if (text[0] < '0' || text[0] > '9') return 0;
  n = strtoul(text, &end, 10);
  if (*end != '\0' || n < min || n > max) return 0;
  *value = n;
  return 1;
}

/* A dotted IPv4 address (four numbers 0 to 255) into the record's text. */
static inline int exampleParseAddress(const char* text, char* out, size_t size) {
  const char* at = text;
  int part;
  if (strlen(text) >= size) return 0;
  for (part = 0; part < 4; ++part) {
    int digits = 0;
    unsigned value = 0;
    while (*at >= '0' && *at <= '9' && digits < 3) {
      value = value * 10 + (unsigned)(*at++ - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return 0;
    if (part < 3 && *at++ != '.') return 0;
  }
  if (*at != '\0') return 0;
  strcpy(out, text);
  return 1;
}

/* "address [port]" from argv[1] on into the record, port 40 by default: 1, or 0 for a bad
 * address or port. */
static inline int exampleParseSensor(int argc, char** argv, ZQSensor* sensor) {
  unsigned long port = 40;
  memset(sensor, 0, sizeof *sensor);
  if (argc < 2 || !exampleParseAddress(argv[1], sensor->ipAddress, sizeof sensor->ipAddress) ||
      (argc > 2 && !exampleParseNumber(argv[2], 1, 65535, &port)))
    return 0;
  sensor->port = (uint16_t)port;
  return 1;
}

static inline void exampleSleepMs(long milliseconds) {
  struct timespec span;
  span.tv_sec = milliseconds / 1000;
  span.tv_nsec = (milliseconds % 1000) * 1000000L;
  nanosleep(&span, NULL);
}

static inline int exampleReport(const char* what, int result) {
  const char* text = NULL;
  if (result < 0) {
    ZQ_API_GetErrorMsg(result, &text);
    fprintf(stderr, "%s: %s\n", what, text != NULL ? text : "");
  }
  return result;
}

#endif
