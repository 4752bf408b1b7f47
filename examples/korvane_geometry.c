/* korvane-geometry address [port [timeout]]: connects the sensor at the address (port 40 by
 * default; waiting at most timeout seconds, 5 by default) into slot 0 and prints its image geometry
 * and exposure-time range. A C99 host of the library that sees nothing but its public header. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korvane_example.h"
#include "zq_api.h"

/* Checks the arguments, then runs one fixed sequence against the library: initialise, connect,
   query, print, disconnect, exit. The single sensor record filled from the arguments is handed to
   every sensor call. Status messages arrive through a callback and may mix with the main output. A
   failure before the queries ends the run early, while a failed query only changes the exit code. */
static void usage(FILE* out) {
  fprintf(out,
          "usage: korvane-geometry address [port [timeout]]\n"
          "  connects the sensor at address (dotted IPv4; port 40 by default), waiting at most\n"
          "  timeout seconds (5 by default), and prints its image geometry and exposure-time\n"
          "  range.\n");
}

/* Runs on a library thread. */
static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType subType, int value,
                    char* text) {
  (void)sensor, (void)type, (void)subType, (void)value;
  printf("status: %s\n", text);
  /* Shows each status line at once even when stdout is a pipe or file and so fully buffered. */
  fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  ZQSensor sensor;
  /* Zeros give the prints below defined values if a query fails without filling its outputs. */
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0, stepX = 0, stepY = 0;
  int x = 0, width = 0, y = 0, height = 0, exposures = 0;
  unsigned int regions = 0;
  double minTime = 0.0, maxTime = 0.0;
  int failed = 0;
  unsigned long timeout = 5;
  if (argc >= 2 && exampleIsHelp(argv[1])) {
    usage(stdout);
    return 0;
  }
  /* The order matters: exampleParseSensor rejects a missing address, and argv[3] is read only when
     argc exceeds 3. The limit of 3600 keeps the later cast to int lossless. */
  if (argc > 4 || !exampleParseSensor(argc, argv, &sensor) ||
      (argc > 3 && !exampleParseNumber(argv[3], 1, 3600, &timeout))) {
    usage(stderr);
    return 2;
  }
  if (exampleReport("initialise", ZQ_API_Initalize(onStatus)) < 0) return 1;
  exampleTakeInterrupt();
  if (exampleReport("connect", ZQ_API_ConnectSensor(&sensor, (int)timeout)) < 0) {
    ZQ_API_Exit();
    return 1;
  }
  /* Negative results have the sign bit set and OR keeps it, so one failure survives later
     successes: -3 | 0 stays -3, and -3 | 2 gives -1. */
  failed |= exampleReport("max dimensions",
                          ZQ_API_GetSensorMaxDimensions(&sensor, &maxWidth, &maxHeight));
  failed |= exampleReport("min dimensions",
                          ZQ_API_GetSensorMinDimensions(&sensor, &minWidth, &minHeight));
  failed |= exampleReport("granularity", ZQ_API_GetSensorGranularity(&sensor, &stepX, &stepY));
  failed |= exampleReport("regions", ZQ_API_GetMaxNumberOfRegions(&sensor, &regions));
  failed |= exampleReport("roi", ZQ_API_GetROI(&sensor, &x, &width, &y, &height));
  failed |=
      exampleReport("exposure range", ZQ_API_GetExposureDurationRange(&sensor, &minTime, &maxTime));
  failed |= exampleReport("exposures", ZQ_API_GetNumberOfExposureTimes(&sensor, &exposures));
  printf("sensor %s:%u state %d\n", sensor.ipAddress, (unsigned)sensor.port,
         (int)sensor.connectionState);
  printf("size %d x %d, smallest region %d x %d, step %d x %d, %u regions\n", maxWidth, maxHeight,
         minWidth, minHeight, stepX, stepY, regions);
  printf("roi x %d width %d y %d height %d\n", x, width, y, height);
  printf("exposure %.3f to %.3f us, %d exposure time(s)\n", minTime, maxTime, exposures);
  /* A failure here is reported but leaves the exit code to the queries. */
  exampleReport("disconnect", ZQ_API_DisconnectSensor(&sensor));
  ZQ_API_Exit();
  return failed < 0 ? 1 : 0;
}
