/* A C99 host of the library: sees only the public header, links the shared library, and goes
 * through the life cycle as a host program does. Exits 0 when every check held. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "zq_api.h"

static int sFailures = 0;

/* A failed check is printed and counted and the run goes on, so one run can show several broken
   expectations. The counter has no lock of its own: the macro is used on the main thread and not
   in onStatus. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++sFailures;                                                    \
    }                                                                 \
  } while (0)

/* What the status callback saw, handed from the library's worker thread to main. */
static pthread_mutex_t sMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t sArrived = PTHREAD_COND_INITIALIZER;
static int sMessages = 0;
static ZQSensor* sSensor = NULL;
static MessageType sType;
static SubMessageType sSubType;
static int sValue = 0;
static char sText[600];

/* Copies the text instead of keeping the pointer, so main can read sText later whatever becomes of
   the library's buffer. */
static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType subType, int value,
                    char* text) {
  pthread_mutex_lock(&sMutex);
  sSensor = sensor;
  sType = type;
  sSubType = subType;
  sValue = value;
  /* strncpy adds no terminator when the text has 599 bytes or more. sText is static and its last
     byte is never written, so the copy still ends in zero. */
  strncpy(sText, text, sizeof(sText) - 1);
  ++sMessages;
  pthread_cond_broadcast(&sArrived);
  pthread_mutex_unlock(&sMutex);
  return 0;
}

/* Waits at most five seconds for the count-th message. */
static int waitForMessage(int count) {
  struct timespec deadline;
  int arrived;
  clock_gettime(CLOCK_REALTIME, &deadline);
  /* The deadline is absolute and set once, so wake-ups for earlier messages do not extend the
     wait. pthread_cond_timedwait reads it against CLOCK_REALTIME by default. */
  deadline.tv_sec += 5;
  pthread_mutex_lock(&sMutex);
  while (sMessages < count) {
    if (pthread_cond_timedwait(&sArrived, &sMutex, &deadline) == ETIMEDOUT) break;
  }
  arrived = sMessages >= count;
  pthread_mutex_unlock(&sMutex);
  return arrived;
}

/* ^\[[^]]+\]: Korvane API: API v6\.0\.13\.15 Initialized$ */
static int isInitialisationText(const char* text) {
  const char* close = strchr(text, ']');
  /* At least one character must stand between the brackets: in "[]: ..." the first ']' is at text
     + 1 and the text is refused. */
  if (text[0] != '[' || close == NULL || close == text + 1) return 0;
  return strcmp(close, "]: Korvane API: API v6.0.13.15 Initialized") == 0;
}

/* The count is the total since the program began, not since the last start: main passes 1 after
   the first start and 2 after the second. The exact comparison fails if a refused start or an exit
   has added a message by then. */
static void checkInitialisationMessage(int count) {
  CHECK(waitForMessage(count));
  pthread_mutex_lock(&sMutex);
  CHECK(sMessages == count);
  CHECK(sSensor == NULL);
  CHECK(sType == MessageType_Information);
  CHECK(sSubType == 4);
  CHECK(sValue == 1);
  CHECK(isInitialisationText(sText));
  if (!isInitialisationText(sText)) fprintf(stderr, "received: \"%s\"\n", sText);
  pthread_mutex_unlock(&sMutex);
}

int main(void) {
  const char* version = NULL;
  const char* text = NULL;
  ZQSensor sensor;

  CHECK(ZQ_API_GetAPIVersion(NULL) == -2);
  CHECK(ZQ_API_GetAPIVersion(&version) == 0 && strcmp(version, "6.0.13.15") == 0);
  CHECK(ZQ_API_GetErrorMsg(-999, &text) == 0 &&
        strcmp(text, "Error code: -999 | API is not initialized") == 0);
  CHECK(ZQ_API_Exit() == 0);

  CHECK(ZQ_API_Initalize(onStatus) == 0);
  checkInitialisationMessage(1);
  CHECK(ZQ_API_Initalize(onStatus) == ApiErrorCode_AlreadyInitialized);
  CHECK(ZQ_API_Exit() == 0);
  CHECK(ZQ_API_Exit() == 0);

  CHECK(ZQ_API_Initalize(onStatus) == 0);
  checkInitialisationMessage(2);
  CHECK(ZQ_API_GetAPIVersion(&version) == 0 && strcmp(version, "6.0.13.15") == 0);
  CHECK(ZQ_API_Exit() == 0);

  CHECK(ZQ_API_ConnectSensor(&sensor, 1) == ApiErrorCode_NotInitialized);
  CHECK(ZQ_API_Initalize(NULL) == 0);
  memset(&sensor, 0, sizeof(sensor));
  CHECK(ZQ_API_ChangeIp(&sensor, NULL, 0) == -5);
  CHECK(ZQ_API_ConnectSensor(NULL, 1) == -1);
  sensor.index = 2;
  sensor.port = 40;
  strcpy(sensor.ipAddress, "not an address");
  CHECK(ZQ_API_ConnectSensor(&sensor, 1) == ApiErrorCode_IpAddressInvalid);
  /* Nothing answers there: the attempt ends with the time-out, and the slot is free again. */
  strcpy(sensor.ipAddress, "192.0.2.1");
  {
    struct timespec start, end;
    double waited;
    clock_gettime(CLOCK_MONOTONIC, &start);
    CHECK(ZQ_API_ConnectSensor(&sensor, 1) == ApiErrorCode_ConnectionTimeout);
    clock_gettime(CLOCK_MONOTONIC, &end);
    /* Seconds and nanoseconds are subtracted separately, and a negative nanosecond part evens out:
       from 10.9 s to 12.0 s gives 2 - 0.9 = 1.1. */
    waited = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    /* The time-out passed is 1, so the lower bound proves that the call waited and did not fail at
       once; the upper one leaves room for a slow machine. */
    CHECK(waited >= 0.9 && waited < 10.0);
  }
  CHECK(sensor.connectionState == 0);
  CHECK(ZQ_API_DisconnectSensor(&sensor) == ApiErrorCode_InvalidParameter);
  CHECK(ZQ_API_Exit() == 0);
  CHECK(ZQ_API_GetErrorMsg(0, &text) == 0 &&
        strcmp(text, "Error code: 0 | Function was successful") == 0);
  CHECK(sensor.connectionState == 0);

  if (sFailures != 0) fprintf(stderr, "%d check(s) failed\n", sFailures);
  /* An exit status keeps its low eight bits, so returning the count itself would report 256
     failures as success. */
  return sFailures == 0 ? 0 : 1;
}
