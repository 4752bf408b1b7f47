/* korvane-capture address [port [profiles [timeout]]]: connects the sensor at the address (port
 * 40 by default) into slot 0, waiting at most timeout seconds (5 by default), captures the number
 * of profiles (1000 by default, at most 65535) in packets of 100 through the PIL callback, and
 * prints the profile rate and an FNV-1a checksum of the profile values that arrived. A C99 host
 * of the library that sees nothing but its public header. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zq_api.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t arrived = PTHREAD_COND_INITIALIZER;
static ZQSensor sensor;
static unsigned long wanted = 1000;
static unsigned long profiles;
static int pointsPerProfile;
static uint64_t checksum = 14695981039346656037ull; /* FNV-1a offset basis */
static struct timespec first, last;

static double seconds(const struct timespec* from, const struct timespec* to) {
  return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_nsec - from->tv_nsec) / 1e9;
}

/* Runs on a library thread. */
static int onStatus(ZQSensor* s, MessageType type, SubMessageType subType, int value, char* text) {
  (void)s, (void)subType, (void)value;
  if (type == MessageType_Error || type == MessageType_ConnectionState) {
    printf("status: %s\n", text);
    fflush(stdout);
  }
  return 0;
}

/* Runs on a library thread; the planes are valid during the call only. */
static int onProfiles(ZQSensor* s, ImageDataType type, int firstColumn, int rows, int width,
                      unsigned short* profile, unsigned short* intensity, unsigned short* thickness,
                      int metadataSize, void* metadata) {
  int row, column;
  (void)type, (void)firstColumn, (void)intensity, (void)thickness, (void)metadataSize;
  (void)metadata;
  if (s != &sensor || profile == NULL) return 0;
  pthread_mutex_lock(&lock);
  if (profiles == 0) clock_gettime(CLOCK_MONOTONIC, &first);
  pointsPerProfile = width;
  for (row = 0; row < rows && profiles < wanted; ++row, ++profiles) {
    const unsigned short* values = profile + (size_t)row * (size_t)width;
    for (column = 0; column < width; ++column) {
      checksum = (checksum ^ (values[column] & 0xFF)) * 1099511628211ull;
      checksum = (checksum ^ (values[column] >> 8)) * 1099511628211ull;
    }
  }
  if (profiles >= wanted) {
    clock_gettime(CLOCK_MONOTONIC, &last);
    pthread_cond_signal(&arrived);
  }
  pthread_mutex_unlock(&lock);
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
  struct timespec until;
  int failed = 0;
  int complete = 0;
  int timeout = 5;
  double elapsed = 0.0;
  if (argc < 2 || strlen(argv[1]) >= sizeof(sensor.ipAddress)) {
    fprintf(stderr, "usage: korvane-capture address [port [profiles [timeout]]]\n");
    return 2;
  }
  if (argc > 3) wanted = strtoul(argv[3], NULL, 10);
  if (wanted == 0 || wanted > 65535) {
    fprintf(stderr, "korvane-capture: profiles must be 1 to 65535\n");
    return 2;
  }
  if (argc > 4) timeout = atoi(argv[4]);
  if (timeout < 1) {
    fprintf(stderr, "korvane-capture: timeout must be 1 s or more\n");
    return 2;
  }
  memset(&sensor, 0, sizeof(sensor));
  strcpy(sensor.ipAddress, argv[1]);
  sensor.port = (uint16_t)(argc > 2 ? atoi(argv[2]) : 40);
  if (report("initialise", ZQ_API_Initalize(onStatus)) < 0) return 1;
  failed |= report("register", ZQ_API_RegisterPilImageCB(onProfiles));
  if (failed < 0 || report("connect", ZQ_API_ConnectSensor(&sensor, timeout)) < 0) {
    ZQ_API_Exit();
    return 1;
  }
  /* One sequence of the wanted profiles, delivered 100 at a time. */
  failed |= report("type", ZQ_API_SetImageAcquisitionType(&sensor, ImageAquisitionType_Profile));
  failed |= report("mode", ZQ_API_SetAcquisitionMode(&sensor, AcquisitionMode_Continuous));
  failed |= report("profiles", ZQ_API_SetNumberOfProfilesToCapture(&sensor, (unsigned)wanted));
  failed |= report("packet size", ZQ_API_SetPacketSize(&sensor, 100));
  if (failed >= 0) failed |= report("start", ZQ_API_StartAcquisition(&sensor));
  if (failed >= 0) {
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 30;
    pthread_mutex_lock(&lock);
    while (profiles < wanted && pthread_cond_timedwait(&arrived, &lock, &until) == 0) {
    }
    pthread_mutex_unlock(&lock);
    report("stop", ZQ_API_StopAcquisition(&sensor));
  }
  /* No callback runs once the stop has returned: the figures are final. */
  pthread_mutex_lock(&lock);
  complete = profiles >= wanted;
  if (complete) elapsed = seconds(&first, &last);
  printf("captured %lu profiles of %d points from %s", profiles, pointsPerProfile,
         sensor.ipAddress);
  if (complete && elapsed > 0.0) printf(" in %.3f s: %.0f profiles/s", elapsed, profiles / elapsed);
  printf(", checksum %016llx\n", (unsigned long long)checksum);
  pthread_mutex_unlock(&lock);
  report("disconnect", ZQ_API_DisconnectSensor(&sensor));
  ZQ_API_Exit();
  return failed < 0 || !complete ? 1 : 0;
}
