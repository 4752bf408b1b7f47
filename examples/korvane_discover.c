/* korvane-discover [seconds]: lists the sensors that answer discovery on the local networks,
 * as they are found and lost, for the given time (3 s by default). A C99 host of the library
 * that sees nothing but its public header. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zq_api.h"

static void printSensor(const char* what, const SApiDetectedSensor* sensor) {
  printf("%s %s:%u mac %s model %s serial %s\n", what, ZQ_API_DetectedSensor_GetIpAddress(sensor),
         (unsigned)ZQ_API_DetectedSensor_GetPort(sensor),
         ZQ_API_DetectedSensor_GetMACAddress(sensor), ZQ_API_DetectedSensor_GetModelName(sensor),
         ZQ_API_DetectedSensor_GetSerialNumber(sensor));
  fflush(stdout);
}

/* Runs on a library thread, one call at a time. */
static void onDiscovery(DiscoveryEventType event, const SApiDetectedSensor* sensor,
                        void* userData) {
  (void)userData;
  printSensor(event == DiscoveryEventType_NewSensorDetected ? "found" : "lost ", sensor);
}

static void sleepSeconds(double seconds) {
  struct timespec span;
  span.tv_sec = (time_t)seconds;
  span.tv_nsec = (long)((seconds - (double)span.tv_sec) * 1e9);
  nanosleep(&span, NULL);
}

int main(int argc, char** argv) {
  /* The ORVO sensors answer on port 40, other GigE Vision devices on 3956. */
  static const unsigned short ports[] = {40, 3956};
  const SApiDetectedSensorList* list = NULL;
  double seconds = 3.0;
  const char* text = NULL;
  int result;

  if (argc > 2 || (argc == 2 && (seconds = atof(argv[1])) <= 0.0)) {
    fprintf(stderr, "usage: korvane-discover [seconds]\n");
    return 2;
  }
  result = ZQ_API_Initalize(NULL);
  if (result != 0) {
    ZQ_API_GetErrorMsg(result, &text);
    fprintf(stderr, "korvane-discover: %s\n", text != NULL ? text : "cannot start");
    return 1;
  }
  ZQ_API_Discovery_SetPorts(ports, 2);
  ZQ_API_Discovery_SetCallback(onDiscovery, NULL);
  sleepSeconds(seconds);
  /* Silence the callback before the summary. */
  ZQ_API_Discovery_SetCallback(NULL, NULL);
  if (ZQ_API_Discovery_GetDetectedSensorList(&list) == 0) {
    printf("%u sensor(s) answering\n", (unsigned)ZQ_API_DetectedSensorList_GetSize(list));
    ZQ_API_DetectedSensorList_Release(list);
  }
  return ZQ_API_Exit();
}
