/* korvane-geometry address [port [timeout]]: connects the sensor at the address (port 40 by
 * default) into slot 0, waiting at most timeout seconds (5 by default), and prints its image
 * geometry and exposure-time range. A C99 host of the library that sees nothing but its public
 * header. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zq_api.h"

/* Runs on a library thread. */
static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType subType, int value,
                    char* text) {
  (void)sensor, (void)type, (void)subType, (void)value;
  printf("status: %s\n", text);
  fflush(stdout);
  return 0;
}

static int report(const char* what, int result) {
  const char* text = NULL;
  if (result < 0) {
    ZQ_API_GetErrorMsg(result, &text);
    fprintf(stderr, "%s: %s\n", what, text != NULL ? text : "");
  }
  return result;
}

int main(int argc, char** argv) {
  ZQSensor sensor;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0, stepX = 0, stepY = 0;
  int x = 0, width = 0, y = 0, height = 0, exposures = 0;
  unsigned int regions = 0;
  double minTime = 0.0, maxTime = 0.0;
  int failed = 0;
  int timeout = 5;
  if (argc < 2 || strlen(argv[1]) >= sizeof(sensor.ipAddress)) {
    fprintf(stderr, "usage: korvane-geometry address [port [timeout]]\n");
    return 2;
  }
  if (argc > 3) timeout = atoi(argv[3]);
  if (timeout < 1) {
    fprintf(stderr, "korvane-geometry: timeout must be 1 s or more\n");
    return 2;
  }
  memset(&sensor, 0, sizeof(sensor));
  strcpy(sensor.ipAddress, argv[1]);
  sensor.port = (uint16_t)(argc > 2 ? atoi(argv[2]) : 40);
  if (report("initialise", ZQ_API_Initalize(onStatus)) < 0) return 1;
  if (report("connect", ZQ_API_ConnectSensor(&sensor, timeout)) < 0) {
    ZQ_API_Exit();
    return 1;
  }
  failed |= report("max dimensions", ZQ_API_GetSensorMaxDimensions(&sensor, &maxWidth, &maxHeight));
  failed |= report("min dimensions", ZQ_API_GetSensorMinDimensions(&sensor, &minWidth, &minHeight));
  failed |= report("granularity", ZQ_API_GetSensorGranularity(&sensor, &stepX, &stepY));
  failed |= report("regions", ZQ_API_GetMaxNumberOfRegions(&sensor, &regions));
  failed |= report("roi", ZQ_API_GetROI(&sensor, &x, &width, &y, &height));
  failed |= report("exposure range", ZQ_API_GetExposureDurationRange(&sensor, &minTime, &maxTime));
  failed |= report("exposures", ZQ_API_GetNumberOfExposureTimes(&sensor, &exposures));
  printf("sensor %s:%u state %d\n", sensor.ipAddress, (unsigned)sensor.port,
         (int)sensor.connectionState);
  printf("size %d x %d, smallest region %d x %d, step %d x %d, %u regions\n", maxWidth, maxHeight,
         minWidth, minHeight, stepX, stepY, regions);
  printf("roi x %d width %d y %d height %d\n", x, width, y, height);
  printf("exposure %.3f to %.3f us, %d exposure time(s)\n", minTime, maxTime, exposures);
  report("disconnect", ZQ_API_DisconnectSensor(&sensor));
  ZQ_API_Exit();
  return failed < 0 ? 1 : 0;
}
