/* korvane-capture address [port [profiles [timeout]]]: connects the sensor at the address (port
 * 40 by default; waiting at most timeout seconds, 5 by default) into slot 0, loads its calibration
 * table and streams the number of profiles (1000 by default, 2 to 65535) three times, in packets of
 * 100: as profiles (PIL), as a height map (ZIL) and as point clouds. For each it prints what
 * arrived: the profile rate by the sensor's time stamps (by arrival for height maps, which carry
 * none), the profiles lost (gaps in the profile index and the library's loss messages), the share
 * of valid points and the height range in mm. It writes the height map as a 16-bit PGM image
 * ("korvane-height-map.pgm") and the point cloud of the packet with the most relief as text, x y z
 * in mm per line ("korvane-point-cloud.asc"), into the current directory. Ctrl+C ends the capture
 * with the summary of what arrived. A C99 host of the library that sees nothing but its public
 * header. */
#include <float.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "korvane_example.h"
#include "zq_api.h"

static const char* const sHeightMapFile = "korvane-height-map.pgm";
static const char* const sPointCloudFile = "korvane-point-cloud.asc";
static const unsigned sPacketProfiles = 100;

/* What one stage got; under `lock`, written by the callbacks. */
typedef struct SStage {
  const char* name;
  unsigned long profiles;
  unsigned long packets;
  unsigned long firstPacketProfiles;
  struct timespec first, last;
  /* The sensor's time stamps (ns; 32-bit clock ticks, so they wrap): the span between
   * successive profiles and the profiles it covers. */
  uint64_t lastStamp, stampSpan;
  unsigned long stampSteps;
  unsigned long nextIndex; /* the profile expected next, from 1 */
  unsigned long gapLost;   /* profiles missing from the index */
  unsigned long points, validPoints;
  double zMin, zMax;
  int width;
} SStage;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static ZQSensor sensor;
static unsigned long wanted = 1000;
static SStage* stage;
static unsigned long reportedLost; /* profiles the library's loss messages name */
static unsigned long lossMessages;

/* The height map (ZIL rows back to back) and the kept point cloud. */
static unsigned short* heightMap;
static int mapColumns;
static unsigned long mapRows;
static float mapVertical, mapLateral;
static ZQ_3DPOINT* cloud;
static unsigned cloudPoints;
static double cloudRelief = -1.0;
/* The profile values of the first packets, for their heights. */
static const unsigned sKeptProfiles = 4096;
static unsigned short* kept;
static unsigned keptProfiles;
static int keptWidth, keptFirstColumn;

static double seconds(const struct timespec* from, const struct timespec* to) {
  return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_nsec - from->tv_nsec) / 1e9;
}

static void usage(FILE* out) {
  fprintf(out,
          "usage: korvane-capture address [port [profiles [timeout]]]\n"
          "  connects the sensor at address (dotted IPv4; port 40 by default; waiting at most\n"
          "  timeout seconds, 5 by default), loads its\n"
          "  calibration table and streams profiles (1000 by default, 2 to 65535) as profiles,\n"
          "  as a height map and as point clouds; prints the rate, the losses, the valid share\n"
          "  and the height range of each, and writes %s and %s.\n",
          sHeightMapFile, sPointCloudFile);
}

/* Runs on a library thread. The loss messages name the profiles ("profile N" or "profiles N
 * to M"). */
static int onStatus(ZQSensor* s, MessageType type, SubMessageType subType, int value, char* text) {
  const char* loss = strstr(text, "data loss for profile");
  (void)s, (void)subType, (void)value;
  if (loss != NULL) {
    unsigned long first = 0, last = 0;
    int n = sscanf(loss, "data loss for profiles %lu to %lu", &first, &last);
    if (n != 2 && sscanf(loss, "data loss for profile %lu", &first) == 1) last = first, n = 2;
    pthread_mutex_lock(&lock);
    ++lossMessages;
    if (n == 2 && last >= first) reportedLost += last - first + 1;
    pthread_mutex_unlock(&lock);
  }
  if (type == MessageType_Error || type == MessageType_ConnectionState || loss != NULL) {
    printf("status: %s\n", text);
    fflush(stdout);
  }
  return 0;
}

/* The profile indices of a packet: sequences of `wanted` profiles, numbered from 1. */
static void countProfiles(SStage* st, unsigned rows, unsigned metadataSize, const void* metadata) {
  unsigned row;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (st->packets++ == 0) {
    st->first = now;
    st->firstPacketProfiles = rows;
  }
  st->last = now;
  for (row = 0; row < rows; ++row) {
    unsigned long index;
    ZQ_MetaData record;
    if (metadata == NULL || metadataSize < sizeof(ZQ_MetaData)) break;
    memcpy(&record, (const unsigned char*)metadata + (size_t)row * metadataSize, sizeof record);
    if (record.sequenceNumber == 0) break;
    index = (unsigned long)(record.sequenceNumber - 1) * wanted + record.profileIndex;
    if (st->nextIndex != 0 && index > st->nextIndex) st->gapLost += index - st->nextIndex;
    if (st->nextIndex != 0 && index >= st->nextIndex && record.timestamp0 > st->lastStamp) {
      st->stampSpan += record.timestamp0 - st->lastStamp;
      st->stampSteps += index - (st->nextIndex - 1);
    }
    st->nextIndex = index + 1;
    st->lastStamp = record.timestamp0;
  }
  st->profiles += rows;
}

static void addHeight(SStage* st, double z) {
  if (st->validPoints++ == 0 || z < st->zMin) st->zMin = z;
  if (st->validPoints == 1 || z > st->zMax) st->zMax = z;
}

/* Runs on a library thread; the planes are valid during the call only. The values are kept
 * (the first sKeptProfiles) and turned into mm once the acquisition has stopped: a callback
 * calls no export that waits for the sensor, which a stop holds while it waits for callbacks. */
static int onProfiles(ZQSensor* s, ImageDataType type, int firstColumn, int rows, int width,
                      unsigned short* profile, unsigned short* intensity, unsigned short* thickness,
                      int metadataSize, void* metadata) {
  size_t i, n;
  (void)type, (void)intensity, (void)thickness;
  if (s != &sensor || profile == NULL || rows <= 0 || width <= 0) return 0;
  n = (size_t)rows * (size_t)width;
  pthread_mutex_lock(&lock);
  if (stage != NULL && stage->profiles < wanted) {
    if (kept == NULL) {
      keptWidth = width;
      keptFirstColumn = firstColumn;
      kept = (unsigned short*)malloc((size_t)sKeptProfiles * (size_t)width * sizeof *kept);
    }
    if (kept != NULL && width == keptWidth && keptProfiles < sKeptProfiles) {
      const unsigned take = (unsigned)rows < sKeptProfiles - keptProfiles
                                ? (unsigned)rows
                                : sKeptProfiles - keptProfiles;
      memcpy(kept + (size_t)keptProfiles * (size_t)width, profile,
             (size_t)take * (size_t)width * sizeof *kept);
      keptProfiles += take;
    }
    countProfiles(stage, (unsigned)rows, (unsigned)metadataSize, metadata);
    stage->width = width;
    stage->points += n;
    for (i = 0; i < n; ++i) stage->validPoints += profile[i] != 0;
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

/* The kept profiles' heights through the sensor's table. */
static void measureKeptProfiles(SStage* st) {
  ZQ_3DPOINT* points;
  size_t i, n = (size_t)keptProfiles * (size_t)keptWidth;
  unsigned long valid = st->validPoints;
  if (kept == NULL || n == 0) return;
  points = (ZQ_3DPOINT*)malloc(n * sizeof *points);
  if (points != NULL &&
      ZQ_API_CreatePointCloudMultipleProfile(&sensor, kept, keptFirstColumn, keptWidth,
                                             (int)keptProfiles, points) == 0) {
    for (i = 0; i < n; ++i) {
      if (points[i].x > -999990.0f) addHeight(st, points[i].z);
    }
  }
  st->validPoints = valid;
  free(points);
}

/* Runs on a library thread: rows of the height map, (cell - 32766.5) x vertical resolution mm,
 * 0 none. */
static int onHeightMap(ZQSensor* s, ImageDataType type, int rows, int columns,
                       float verticalResolution, float lateralResolution, unsigned short* z,
                       unsigned short* intensity, unsigned short* thickness, float lateralStart,
                       int unused0, void* unused1) {
  int r, c;
  (void)type, (void)intensity, (void)thickness, (void)lateralStart, (void)unused0, (void)unused1;
  if (s != &sensor || z == NULL || rows <= 0 || columns <= 0) return 0;
  pthread_mutex_lock(&lock);
  if (stage != NULL && stage->profiles < wanted) {
    if (heightMap == NULL) {
      heightMap = (unsigned short*)calloc((size_t)wanted * (size_t)columns, sizeof *heightMap);
      mapColumns = columns;
      mapVertical = verticalResolution;
      mapLateral = lateralResolution;
    }
    countProfiles(stage, (unsigned)rows, 0, NULL);
    stage->width = columns;
    for (r = 0; r < rows && heightMap != NULL && columns == mapColumns && mapRows < wanted; ++r) {
      const unsigned short* row = z + (size_t)r * (size_t)columns;
      memcpy(heightMap + mapRows * (size_t)columns, row, (size_t)columns * sizeof *row);
      ++mapRows;
      for (c = 0; c < columns; ++c) {
        if (row[c] != 0) addHeight(stage, ((double)row[c] - 32766.5) * verticalResolution);
      }
      stage->points += (unsigned long)columns;
    }
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

/* Runs on a library thread: `points` counts the whole cloud, profiles x points per profile. */
static int onPointCloud(ZQSensor* s, ImageDataType type, unsigned int points, unsigned int profiles,
                        ZQ_3DPOINT* points3d, unsigned short* intensity, unsigned short* thickness,
                        unsigned int* unused0, unsigned int* unused1, unsigned int metadataSize,
                        void* metadata) {
  unsigned i;
  double low = DBL_MAX, high = -DBL_MAX;
  (void)type, (void)intensity, (void)thickness, (void)unused0, (void)unused1;
  if (s != &sensor || points3d == NULL || profiles == 0) return 0;
  pthread_mutex_lock(&lock);
  if (stage != NULL && stage->profiles < wanted) {
    countProfiles(stage, profiles, metadataSize, metadata);
    stage->width = (int)(points / profiles);
    stage->points += points;
    for (i = 0; i < points; ++i) {
      if (points3d[i].x <= -999990.0f) continue;
      addHeight(stage, points3d[i].z);
      if (points3d[i].z < low) low = points3d[i].z;
      if (points3d[i].z > high) high = points3d[i].z;
    }
    /* Keep the packet that shows the most of the scene. */
    if (high >= low && high - low > cloudRelief) {
      ZQ_3DPOINT* copy = (ZQ_3DPOINT*)realloc(cloud, (size_t)points * sizeof *copy);
      if (copy != NULL) {
        memcpy(copy, points3d, (size_t)points * sizeof *copy);
        cloud = copy;
        cloudPoints = points;
        cloudRelief = high - low;
      }
    }
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

/* Streams one stage's profiles; 0, or 1 when interrupted or incomplete. */
static int runStage(SStage* st, ImageAquisitionType type) {
  struct timespec started, now;
  int failed = 0, complete;
  memset(st, 0, sizeof *st);
  st->name = type == ImageAquisitionType_Profile ? "profiles"
             : type == ImageAquisitionType_ZMap  ? "height map"
                                                 : "point clouds";
  pthread_mutex_lock(&lock);
  stage = st;
  pthread_mutex_unlock(&lock);
  failed |= exampleReport("type", ZQ_API_SetImageAcquisitionType(&sensor, type));
  if (failed >= 0) failed |= exampleReport("start", ZQ_API_StartAcquisition(&sensor));
  clock_gettime(CLOCK_MONOTONIC, &started);
  for (;;) {
    unsigned long got;
    pthread_mutex_lock(&lock);
    got = st->profiles;
    pthread_mutex_unlock(&lock);
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (failed < 0 || got >= wanted || exampleInterrupted || seconds(&started, &now) > 30.0) break;
    exampleSleepMs(20);
  }
  if (failed >= 0) exampleReport("stop", ZQ_API_StopAcquisition(&sensor));
  /* No callback runs once the stop has returned: the figures are final. */
  pthread_mutex_lock(&lock);
  stage = NULL;
  if (type == ImageAquisitionType_Profile) measureKeptProfiles(st);
  complete = st->profiles >= wanted;
  printf("%s: %lu of %lu profiles of %d points", st->name, st->profiles, wanted, st->width);
  if (st->stampSpan > 0)
    printf(", %.0f profiles/s by the sensor's clock",
           (double)st->stampSteps * 1e9 / (double)st->stampSpan);
  /* Without the sensor's time stamps (height maps), the rate the packets arrived at. */
  if (st->stampSpan == 0 && st->packets > 1 && seconds(&st->first, &st->last) > 0.0)
    printf(", %.0f profiles/s arriving",
           (double)(st->profiles - st->firstPacketProfiles) / seconds(&st->first, &st->last));
  /* An interrupted stage lost nothing it did not wait for. */
  printf(", %lu lost",
         st->gapLost + (st->profiles < wanted && !exampleInterrupted ? wanted - st->profiles : 0));
  printf("\n%s: %.1f %% valid points", st->name,
         st->points ? 100.0 * (double)st->validPoints / (double)st->points : 0.0);
  if (st->validPoints > 0) printf(", heights %.3f to %.3f mm", st->zMin, st->zMax);
  printf("\n");
  fflush(stdout);
  pthread_mutex_unlock(&lock);
  return failed < 0 || !complete ? 1 : 0;
}

/* 16-bit binary PGM, most significant byte first; 0 is no height. */
static int writeHeightMap(void) {
  FILE* f;
  size_t i, n = mapRows * (size_t)mapColumns;
  if (heightMap == NULL || n == 0) return 1;
  f = fopen(sHeightMapFile, "wb");
  if (f == NULL) return 1;
  fprintf(f, "P5\n# korvane height map: mm = (value - 32766.5) * %g, lateral %g mm, 0 none\n",
          (double)mapVertical, (double)mapLateral);
  fprintf(f, "%d %lu\n65535\n", mapColumns, mapRows);
  for (i = 0; i < n; ++i) {
    fputc(heightMap[i] >> 8, f);
    fputc(heightMap[i] & 0xFF, f);
  }
  if (fclose(f) != 0) return 1;
  printf("wrote %s: %d x %lu, 16 bits\n", sHeightMapFile, mapColumns, mapRows);
  return 0;
}

/* The valid points, "x y z" in mm, one a line. */
static int writePointCloud(void) {
  FILE* f;
  unsigned i, written = 0;
  if (cloud == NULL) return 1;
  f = fopen(sPointCloudFile, "w");
  if (f == NULL) return 1;
  for (i = 0; i < cloudPoints; ++i) {
    if (cloud[i].x <= -999990.0f) continue;
    fprintf(f, "%.4f %.4f %.4f\n", (double)cloud[i].x, (double)cloud[i].y, (double)cloud[i].z);
    ++written;
  }
  if (fclose(f) != 0) return 1;
  printf("wrote %s: %u points\n", sPointCloudFile, written);
  return 0;
}

int main(int argc, char** argv) {
  SStage stages[3];
  unsigned long timeout = 5;
  int first = 0, last = 0;
  int failed = 0, incomplete = 0;
  if (argc >= 2 && exampleIsHelp(argv[1])) {
    usage(stdout);
    return 0;
  }
  if (argc > 5 || !exampleParseSensor(argc, argv, &sensor) ||
      (argc > 3 && !exampleParseNumber(argv[3], 2, 65535, &wanted)) ||
      (argc > 4 && !exampleParseNumber(argv[4], 1, 3600, &timeout))) {
    usage(stderr);
    return 2;
  }
  if (exampleReport("initialise", ZQ_API_Initalize(onStatus)) < 0) return 1;
  exampleTakeInterrupt();
  failed |= exampleReport("register", ZQ_API_RegisterPilImageCB(onProfiles));
  failed |= exampleReport("register", ZQ_API_RegisterZilImageCB(onHeightMap));
  failed |= exampleReport("register", ZQ_API_RegisterPointCloudCB(onPointCloud));
  if (failed < 0 || exampleReport("connect", ZQ_API_ConnectSensor(&sensor, (int)timeout)) < 0) {
    ZQ_API_Exit();
    return 1;
  }
  /* Profiles need no table: without one they still stream, and the height map and the point
   * clouds are left out. */
  const int calibrated =
      exampleReport("calibration", ZQ_API_LoadCalibrationDataFromSensor(&sensor)) >= 0;
  if (!calibrated) {
    printf("no calibration table: profiles only, no height map or point clouds\n");
    incomplete = 1;
  } else if (exampleReport("measurement range",
                           ZQ_API_GetMeasurementRange(&sensor, &first, &last)) >= 0) {
    printf("calibration table loaded; measurement range rows %d to %d\n", first, last);
  }
  fflush(stdout);
  /* Sequences of the wanted profiles, delivered 100 at a time, each with its metadata. */
  failed |= exampleReport("mode", ZQ_API_SetAcquisitionMode(&sensor, AcquisitionMode_Continuous));
  failed |=
      exampleReport("profiles", ZQ_API_SetNumberOfProfilesToCapture(&sensor, (unsigned)wanted));
  failed |= exampleReport("packet size", ZQ_API_SetPacketSize(&sensor, sPacketProfiles));
  failed |= exampleReport("metadata", ZQ_API_SetMetaDataLevel(&sensor, ZQ_MetaDataLevel_Basic));
  if (failed >= 0) incomplete |= runStage(&stages[0], ImageAquisitionType_Profile);
  if (failed >= 0 && calibrated && !exampleInterrupted)
    incomplete |= runStage(&stages[1], ImageAquisitionType_ZMap);
  if (failed >= 0 && calibrated && !exampleInterrupted)
    incomplete |= runStage(&stages[2], ImageAquisitionType_PointCloud);
  pthread_mutex_lock(&lock);
  if (calibrated && writeHeightMap() != 0 && !exampleInterrupted) incomplete = 1;
  if (calibrated && writePointCloud() != 0 && !exampleInterrupted) incomplete = 1;
  printf("library loss messages: %lu, naming %lu profile(s)\n", lossMessages, reportedLost);
  pthread_mutex_unlock(&lock);
  if (exampleInterrupted) printf("interrupted\n");
  exampleReport("disconnect", ZQ_API_DisconnectSensor(&sensor));
  ZQ_API_Exit();
  free(heightMap);
  free(cloud);
  free(kept);
  if (exampleInterrupted) return 130;
  return failed < 0 || incomplete ? 1 : 0;
}
