/* korvane-discover [seconds [count]]: lists the sensors that answer discovery on the local
 * networks, as they are found and lost, for the given time (3 s by default), or until count
 * sensors answer. A C99 host of the library that sees nothing but its public header. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "korvane_example.h"
#include "zq_api.h"

static void usage(FILE* out) {
  fprintf(out,
          "usage: korvane-discover [seconds [count]]\n"
          "  lists the sensors that answer discovery on the local networks (ports 40 and\n"
          "  3956) as they are found and lost, for the given time (3 s by default), or\n"
          "  until count sensors answer.\n");
}

static void printSensor(const char* what, const SApiDetectedSensor* sensor) {
  printf("%s %s:%u mac %s model %s serial %s\n", what, ZQ_API_DetectedSensor_GetIpAddress(sensor),
         (unsigned)ZQ_API_DetectedSensor_GetPort(sensor),
         ZQ_API_DetectedSensor_GetMACAddress(sensor), ZQ_API_DetectedSensor_GetModelName(sensor),
         ZQ_API_DetectedSensor_GetSerialNumber(sensor));
  fflush(stdout);
}

/* The sensors in the library's list now. */
static unsigned long answering(void) {
  const SApiDetectedSensorList* list = NULL;
  unsigned long size = 0;
  if (ZQ_API_Discovery_GetDetectedSensorList(&list) != 0) return 0;
  size = (unsigned long)ZQ_API_DetectedSensorList_GetSize(list);
  ZQ_API_DetectedSensorList_Release(list);
  return size;
}

/* Runs on a library thread, one call at a time. */
static void onDiscovery(DiscoveryEventType event, const SApiDetectedSensor* sensor,
                        void* userData) {
  (void)userData;
  printSensor(event == DiscoveryEventType_NewSensorDetected ? "found" : "lost ", sensor);
}

int main(int argc, char** argv) {
  /* The ORVO sensors answer on port 40, other GigE Vision devices on 3956. */
  static const unsigned short ports[] = {40, 3956};
  const SApiDetectedSensorList* list = NULL;
  double seconds = 3.0;
  unsigned long count = 0; /* 0: the whole time */
  const char* text = NULL;
  int result;

  char* end = NULL;
  struct timespec start, now;
  if (argc == 2 && exampleIsHelp(argv[1])) {
    usage(stdout);
    return 0;
  }
  if (argc >= 2) seconds = strtod(argv[1], &end);
  if (argc > 3 ||
      (argc >= 2 && (end == argv[1] || *end != '\0' || !(seconds > 0.0) || seconds > 86400.0)) ||
      (argc == 3 && !exampleParseNumber(argv[2], 1, 250, &count))) {
    usage(stderr);
    return 2;
  }
  result = ZQ_API_Initalize(NULL);
  if (result != 0) {
    ZQ_API_GetErrorMsg(result, &text);
    fprintf(stderr, "korvane-discover: %s\n", text != NULL ? text : "cannot start");
    return 1;
  }
  exampleTakeInterrupt();
  ZQ_API_Discovery_SetPorts(ports, 2);
  ZQ_API_Discovery_SetCallback(onDiscovery, NULL);
  /* Ctrl+C ends the wait early, and so do count sensors answering: a loaded machine may take
   * long for the first answers, a window would end before them. */
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    exampleSleepMs(20);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (!exampleInterrupted && (count == 0 || answering() < count) &&
           (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9 <
               seconds);
  /* Silence the callback before the summary. */
  ZQ_API_Discovery_SetCallback(NULL, NULL);
  if (ZQ_API_Discovery_GetDetectedSensorList(&list) == 0) {
    printf("%u sensor(s) answering\n", (unsigned)ZQ_API_DetectedSensorList_GetSize(list));
    ZQ_API_DetectedSensorList_Release(list);
  }
  return ZQ_API_Exit();
}
