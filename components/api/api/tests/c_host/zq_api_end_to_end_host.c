/* A C99 host that drives one sensor through every export family as a host program does: the
 * life cycle, discovery, connection, identity and geometry, regions, exposure, triggers and
 * outputs, laser and filters, the branded features, calibration, profiles, point clouds and
 * height maps as callbacks and as host-side conversions, host image filters, temperature
 * logging, parameter sets, firmware checks, disconnection and exit. It sees only the public
 * header. Run it beside an emulated sensor (scripts/try --sensors 1 -- host ADDRESS); it exits
 * 0 when every check held. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "zq_api.h"

static int sFailures = 0;

/* Does not return on failure, so the code after a failed check still runs and has to guard itself
   where a bad value would do harm, as checkGeometry and checkConversions do. Used on the main
   thread, not in the callbacks, so sFailures needs no lock. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++sFailures;                                                    \
    }                                                                 \
  } while (0)

/* A call that must answer a given code; the text of what it answered otherwise. */
#define EXPECT_CODE(expected, call)                                                               \
  do {                                                                                            \
    const int result_ = (call);                                                                   \
    if (result_ != (expected)) {                                                                  \
      const char* text_ = NULL;                                                                   \
      ZQ_API_GetErrorMsg(result_, &text_);                                                        \
      fprintf(stderr, "%s:%d: %s answered %d (%s), not %d\n", __FILE__, __LINE__, #call, result_, \
              text_ != NULL ? text_ : "", (expected));                                            \
      ++sFailures;                                                                                \
    }                                                                                             \
  } while (0)
/* Zero is the success code throughout. EXPECT_CODE stores the result first, so the call runs once
   although its value is compared and printed. */
#define EXPECT_OK(call) EXPECT_CODE(0, call)

/* What the callbacks saw, handed from the library's threads to main under one mutex. */
static pthread_mutex_t sMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t sChanged = PTHREAD_COND_INITIALIZER;
/* The one sensor record of the run. The callbacks recognise their sensor by comparing the pointer
   they receive with this address, so the record must not be copied or replaced while the library
   is in use. */
static ZQSensor sSensor;
static int sConnectedMessages = 0;
static int sDisconnectedMessages = 0;
static int sForeignSensorMessages = 0;
static int sDiscovered = 0;

/* Room for the profiles that checkConversions uses later: 16 rows of 4096 values. checkGeometry
   caps the region at kMaxWidth, because onProfiles keeps no row that is wider. */
enum { kMaxWidth = 4096, kKeptProfiles = 16 };
static unsigned long sProfiles = 0;
static int sProfileType = -1, sProfileFirstColumn = -1, sProfileWidth = 0;
/* Starts at 1 and can only fall to 0, so a single block without one of its three planes is
   remembered until the check. */
static int sPlanesComplete = 1;
static unsigned short sKept[kKeptProfiles][kMaxWidth];
static unsigned long sKeptCount = 0;
static unsigned long sClouds = 0, sCloudPoints = 0, sCloudProfiles = 0, sValidPoints = 0;
static unsigned long sZMaps = 0, sZMapRows = 0, sFilledCells = 0;
static int sZMapColumns = 0;
static unsigned long sTemperatureBatches = 0;
static int sTemperatureUserData = 0;

/* Runs on the library's side, so it records and signals but checks nothing itself. A null sensor
   is allowed, as for messages about the library as a whole; a pointer other than &sSensor is
   counted, and main requires that count to be zero at the end. */
static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType subType, int value,
                    char* text) {
  pthread_mutex_lock(&sMutex);
  printf("status (%d, %d, %d): %s\n", (int)type, (int)subType, value, text);
  fflush(stdout);
  if (sensor != NULL && sensor != &sSensor) ++sForeignSensorMessages;
  if (sensor == &sSensor && type == MessageType_ConnectionState) {
    /* Type, subtype and text must agree before a message counts, so a connection-state message
       with another text does not end main's wait. */
    if (subType == SubMessageType_1 && strstr(text, "Connected.") != NULL) ++sConnectedMessages;
    if (subType == SubMessageType_0 && strstr(text, "Sensor Disconnected!") != NULL)
      ++sDisconnectedMessages;
  }
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
  return 0;
}

/* The user data is the address text given to ZQ_API_Discovery_SetCallback. Other sensors on the
   network are ignored, so sDiscovered rises for the wanted address alone. */
static void onDiscovery(DiscoveryEventType event, const SApiDetectedSensor* sensor,
                        void* userData) {
  const char* wanted = (const char*)userData;
  pthread_mutex_lock(&sMutex);
  if (event == DiscoveryEventType_NewSensorDetected &&
      strcmp(ZQ_API_DetectedSensor_GetIpAddress(sensor), wanted) == 0) {
    ++sDiscovered;
  }
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
}

/* Keeps the first kKeptProfiles rows of the run and the latest type, first column and width. The
   values are copied under the mutex because main reads them after the callback has returned. */
static int onProfiles(ZQSensor* sensor, ImageDataType type, int firstColumn, int profiles,
                      int pointsPerProfile, unsigned short* profile, unsigned short* intensity,
                      unsigned short* thickness, int metadataSize, void* metadata) {
  int row;
  (void)metadataSize, (void)metadata;
  if (sensor != &sSensor) return 0;
  pthread_mutex_lock(&sMutex);
  sProfileType = (int)type;
  sProfileFirstColumn = firstColumn;
  sProfileWidth = pointsPerProfile;
  if (profile == NULL || intensity == NULL || thickness == NULL) sPlanesComplete = 0;
  for (row = 0; row < profiles && profile != NULL && pointsPerProfile <= kMaxWidth; ++row) {
    if (sKeptCount < kKeptProfiles) {
      /* Source rows lie pointsPerProfile apart, kept rows kMaxWidth apart. With a width of 992,
         row 3 is read from value 2976 on and fills the first 992 places of its kept row; the rest
         stay untouched. */
      memcpy(sKept[sKeptCount++], profile + (size_t)row * (size_t)pointsPerProfile,
             (size_t)pointsPerProfile * sizeof(unsigned short));
    }
  }
  /* Counts the whole block, including rows that were not kept, since acquire waits for profiles
     received and not for profiles stored. */
  sProfiles += (unsigned long)profiles;
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
  return 0;
}

/* Adds up blocks, points and profiles over the run, so that checkAcquisitions can compare points
   with profiles times width however the library splits the data. */
static int onPointCloud(ZQSensor* sensor, ImageDataType type, unsigned int points,
                        unsigned int profiles, ZQ_3DPOINT* cloud, unsigned short* intensity,
                        unsigned short* thickness, unsigned int* unused0, unsigned int* unused1,
                        unsigned int metadataSize, void* metadata) {
  unsigned int i;
  (void)type, (void)intensity, (void)thickness, (void)unused0, (void)unused1;
  (void)metadataSize, (void)metadata;
  if (sensor != &sSensor) return 0;
  pthread_mutex_lock(&sMutex);
  ++sClouds;
  sCloudPoints += points;
  sCloudProfiles += profiles;
  for (i = 0; cloud != NULL && i < points; ++i) {
    /* A point without a measurement carries x = -999999, the value checkLifeCycle expects the
       offset to leave alone. The threshold lies a little above it, which avoids an exact
       comparison of floats. */
    if (cloud[i].x > -999990.0f) ++sValidPoints;
  }
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
  return 0;
}

static int onZMap(ZQSensor* sensor, ImageDataType type, int rows, int columns,
                  float verticalResolution, float lateralResolution, unsigned short* z,
                  unsigned short* intensity, unsigned short* thickness, float lateralStart,
                  int unused0, void* unused1) {
  long i;
  (void)type, (void)verticalResolution, (void)lateralResolution, (void)intensity;
  (void)thickness, (void)lateralStart, (void)unused0, (void)unused1;
  if (sensor != &sSensor) return 0;
  pthread_mutex_lock(&sMutex);
  ++sZMaps;
  /* A negative row count would become a huge number in the unsigned total, so it is added as 0. */
  sZMapRows += (unsigned long)(rows > 0 ? rows : 0);
  sZMapColumns = columns;
  /* Both factors are widened before the multiplication, so the product is not formed in int. A
     cell of 0 counts as empty. */
  for (i = 0; z != NULL && i < (long)rows * (long)columns; ++i) {
    if (z[i] != 0) ++sFilledCells;
  }
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
  return 0;
}

static void onTemperatures(ZQSensor* sensor, unsigned int count, const ZQTemperatureData* data,
                           void* userData) {
  pthread_mutex_lock(&sMutex);
  /* The batch counts only if the sensor, the user data pointer, the count and the data are all as
     expected. The value of sTemperatureUserData is never used; its address is the mark that must
     come back unchanged. */
  if (sensor == &sSensor && userData == &sTemperatureUserData && count > 0 && data != NULL)
    ++sTemperatureBatches;
  pthread_cond_broadcast(&sChanged);
  pthread_mutex_unlock(&sMutex);
}

/* Waits (at most the seconds given) until *counter reaches the value; the result says whether
 * it did. */
static int waitFor(const unsigned long* counter, unsigned long value, int seconds) {
  struct timespec until;
  int reached;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&sMutex);
  while (*counter < value && pthread_cond_timedwait(&sChanged, &sMutex, &until) == 0) {
  }
  /* Tested once more with the mutex held, so a value that arrived just as the time ran out still
     counts as reached. */
  reached = *counter >= value;
  pthread_mutex_unlock(&sMutex);
  return reached;
}

/* The same wait for the int counters. A separate function is needed because reading an int through
   a pointer to unsigned long would be wrong. */
static int waitForInt(const int* counter, int value, int seconds) {
  struct timespec until;
  int reached;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&sMutex);
  while (*counter < value && pthread_cond_timedwait(&sChanged, &sMutex, &until) == 0) {
  }
  reached = *counter >= value;
  pthread_mutex_unlock(&sMutex);
  return reached;
}

/* Leaves the library initialised for every check that follows; main ends that with ZQ_API_Exit.
   The offset conversion comes first, while the library is not started yet. */
static void checkLifeCycle(void) {
  const char* version = NULL;
  const char* text = NULL;
  void* address = NULL;
  ZQ_3DPOINT points[3] = {{-999999.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {5.0f, 1.0f, 2.0f}};
  /* A conversion that needs no library at all. */
  EXPECT_OK(ZQ_API_ApplyTransportResolutionOffset(2.5f, points, 3));
  /* An offset of 2.5 moves x from 0 to 2.5 and from 5 to 7.5, while the point marked -999999 keeps
     its value. These numbers are exact in a float, so == is sound here. */
  CHECK(points[0].x == -999999.0f && points[1].x == 2.5f && points[2].x == 7.5f);
  EXPECT_OK(ZQ_API_Initalize(onStatus));
  EXPECT_CODE(-1000, ZQ_API_Initalize(onStatus));
  EXPECT_OK(ZQ_API_GetAPIVersion(&version));
  CHECK(version != NULL && strcmp(version, "6.0.13.15") == 0);
  EXPECT_OK(ZQ_API_GetErrorMsg(-1006, &text));
  CHECK(text != NULL && text[0] != '\0');
  EXPECT_OK(ZQ_API_GetProcAddress("ZQ_API_StartAcquisition", &address));
  CHECK(address == (void*)ZQ_API_StartAcquisition);
  /* The lookup is case-sensitive: the lower-case name is not found. The pointer still holds the
     address from the lookup before, so the next check shows that a failed lookup clears it. */
  EXPECT_CODE(-11, ZQ_API_GetProcAddress("zq_api_exit", &address));
  CHECK(address == NULL);
}

/* Finds the sensor as discovery reports it; the list's texts fill the sensor record. */
static void checkDiscovery(const char* wanted, char* mac, char* serial, unsigned short* port) {
  const SApiDetectedSensorList* list = NULL;
  size_t i, size;
  static const unsigned short ports[] = {40};
  /* The ports are set before the callback, and the wait of up to 20 seconds follows both. The list
     is read only after that wait, when the sensor has been announced. */
  EXPECT_OK(ZQ_API_Discovery_SetPorts(ports, 1));
  EXPECT_OK(ZQ_API_Discovery_SetCallback(onDiscovery, (void*)wanted));
  CHECK(waitForInt(&sDiscovered, 1, 20));
  EXPECT_OK(ZQ_API_Discovery_GetDetectedSensorList(&list));
  size = ZQ_API_DetectedSensorList_GetSize(list);
  for (i = 0; i < size; ++i) {
    const SApiDetectedSensor* item = ZQ_API_DetectedSensorList_GetItem(list, (unsigned)i);
    if (item != NULL && strcmp(ZQ_API_DetectedSensor_GetIpAddress(item), wanted) == 0) {
      /* Copied without a length check, so the caller's buffers must have room for the texts. They
         are copied because the list is released below. */
      strcpy(mac, ZQ_API_DetectedSensor_GetMACAddress(item));
      strcpy(serial, ZQ_API_DetectedSensor_GetSerialNumber(item));
      *port = ZQ_API_DetectedSensor_GetPort(item);
      CHECK(ZQ_API_DetectedSensor_GetModelName(item)[0] != '\0');
      CHECK(ZQ_API_DetectedSensor_GetSubnetMask(item) != NULL);
      CHECK(ZQ_API_DetectedSensor_GetGateway(item) != NULL);
    }
  }
  /* Items run from 0 to size - 1, so the index equal to the size must give NULL. */
  CHECK(ZQ_API_DetectedSensorList_GetItem(list, (unsigned)size) == NULL);
  /* main passes both texts empty and the port as 0, so a sensor missing from the list shows up
     here. */
  CHECK(mac[0] != '\0' && serial[0] != '\0' && *port == 40);
  EXPECT_OK(ZQ_API_DetectedSensorList_Release(list));
  EXPECT_OK(ZQ_API_Discovery_SetCallback(NULL, NULL));
}

static void checkIdentity(const char* discoveredMac, const char* discoveredSerial) {
  char model[32], part[16], serial[24], firmware[4096], mac[24], mask[16], gateway[16];
  unsigned short revision = 0;
  EXPECT_OK(ZQ_API_GetSensorModelName(&sSensor, model, part));
  CHECK(model[0] != '\0');
  EXPECT_OK(ZQ_API_GetSensorPartNumber(&sSensor, part));
  EXPECT_OK(ZQ_API_GetSensorPartNumberRevision(&sSensor, &revision));
  EXPECT_CODE(-2, ZQ_API_GetSensorPartNumberRevision(&sSensor, NULL));
  EXPECT_OK(ZQ_API_GetSensorSerialNumber(&sSensor, serial));
  CHECK(strncmp(serial, discoveredSerial, sizeof(serial)) == 0);
  EXPECT_OK(ZQ_API_GetSensorFirmwareVersion(&sSensor, firmware));
  EXPECT_OK(ZQ_API_GetSensorMacAddress(&sSensor, mac));
  /* Six pairs of hexadecimal digits and five separators make 17 characters. Letter case is
     ignored, so the two sources may differ in it. */
  CHECK(strlen(mac) == 17 && strcasecmp(mac, discoveredMac) == 0);
  EXPECT_OK(ZQ_API_GetSensorSubnetMask(&sSensor, mask));
  CHECK(strchr(mask, '.') != NULL);
  EXPECT_OK(ZQ_API_GetSensorNetworkGateway(&sSensor, gateway));
  CHECK(strchr(gateway, '.') != NULL);
  /* Firmware images are checked before the sensor is touched. */
  EXPECT_CODE(-8, ZQ_API_UpdateSensorFirmware(&sSensor, NULL));
  /* The path names a directory, which is not a readable image; it must be refused with another
     code than the missing path. */
  EXPECT_CODE(-10, ZQ_API_UpdateSensorFirmware(&sSensor, "/"));
}

/* Sets region 0 to the left half of the sensor; gives back its x and width. */
static void checkGeometry(int* roiX, int* roiWidth) {
  int maxWidth = 0, maxHeight = 0, minWidth = 0, minHeight = 0, stepX = 0, stepY = 0;
  int x = -1, width = -1, y = -1, height = -1;
  unsigned int regions = 0;
  bool enabled = false;
  BinningMode binning = BinningMode_X2;
  EXPECT_OK(ZQ_API_GetSensorMaxDimensions(&sSensor, &maxWidth, &maxHeight));
  EXPECT_OK(ZQ_API_GetSensorMinDimensions(&sSensor, &minWidth, &minHeight));
  EXPECT_OK(ZQ_API_GetSensorGranularity(&sSensor, &stepX, &stepY));
  CHECK(maxWidth > 0 && maxHeight > 0 && stepX > 0 && stepY > 0);
  CHECK(minWidth <= maxWidth && minHeight <= maxHeight);
  EXPECT_OK(ZQ_API_GetMaxNumberOfRegions(&sSensor, &regions));
  CHECK(regions >= 1);
  EXPECT_OK(ZQ_API_IsRegionEnabled(&sSensor, 0, &enabled));
  CHECK(enabled);
  EXPECT_OK(ZQ_API_GetHorizontalBinning(&sSensor, &binning));
  CHECK(binning == BinningMode_Off);
  EXPECT_OK(ZQ_API_GetVerticalBinning(&sSensor, &binning));
  CHECK(binning == BinningMode_Off);
  /* Guards the divisions below. On this way out the caller's x and width stay 0, and
     checkConversions stops at a width of 0. Otherwise, with a maximum width of 2000 and a step of
     16, x becomes 32 and the width 1000 / 16 = 62 steps, that is 992. */
  if (maxWidth <= 0 || stepX <= 0 || stepY <= 0) return;
  *roiX = stepX * 2;
  *roiWidth = (maxWidth / 2 / stepX) * stepX;
  /* The cap is rounded down to a whole step as well: with a step of 24, 4096 / 24 = 170 steps give
     4080. A width off the step could be refused or changed by the sensor. */
  if (*roiWidth > kMaxWidth) *roiWidth = (kMaxWidth / stepX) * stepX;
  EXPECT_OK(ZQ_API_SetROI(&sSensor, *roiX, *roiWidth, 0, (maxHeight / stepY) * stepY));
  EXPECT_OK(ZQ_API_GetROI(&sSensor, &x, &width, &y, &height));
  CHECK(x == *roiX && width == *roiWidth && y == 0 && height == (maxHeight / stepY) * stepY);
  EXPECT_OK(ZQ_API_GetRegion(&sSensor, 0, &x, &width, &y, &height));
  CHECK(x == *roiX && width == *roiWidth);
  /* Regions are numbered from 0, so the number of regions is the first index that does not exist. */
  EXPECT_CODE(-20009, ZQ_API_GetRegion(&sSensor, regions, &x, &width, &y, &height));
}

/* Returns the time read back from the sensor, not the one asked for, because checkParameterSets
   later compares the restored time with it. */
static double checkExposure(void) {
  double minimum = 0.0, maximum = 0.0, time = 0.0, wanted;
  int number = 0, whole = 0;
  bool gainOn = true;
  int gain = -1;
  MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_No_Merge;
  EXPECT_OK(ZQ_API_GetExposureDurationRange(&sSensor, &minimum, &maximum));
  CHECK(minimum > 0.0 && maximum >= minimum);
  EXPECT_OK(ZQ_API_SetNumberOfExposureTimes(&sSensor, 1));
  EXPECT_OK(ZQ_API_GetNumberOfExposureTimes(&sSensor, &number));
  CHECK(number == 1);
  /* Takes 100 if it lies strictly within the sensor's range, otherwise the minimum, which is valid
     by definition. For a range of 1 to 1000 that is 100, for 200 to 1000 it is 200. */
  wanted = minimum < 100.0 && maximum > 100.0 ? 100.0 : minimum;
  EXPECT_OK(ZQ_API_SetExposureDuration(&sSensor, 0, wanted));
  EXPECT_OK(ZQ_API_GetExposureDuration(&sSensor, 0, &time));
  /* The sensor may round to a time it can keep, so a difference below 1 is accepted. */
  CHECK(fabs(time - wanted) < 1.0);
  EXPECT_OK(ZQ_API_GetExposureTime(&sSensor, 0, &whole));
  /* The whole-number call rounds up: a duration of 99.2 is answered as 100. */
  CHECK(whole == (int)ceil(time));
  EXPECT_CODE(-1026, ZQ_API_SetNumberOfExposureTimes(&sSensor, 0));
  EXPECT_OK(ZQ_API_GetMultiExposureMode(&sSensor, &mode));
  EXPECT_CODE(
      -5, ZQ_API_SetMultiExposureMode(&sSensor, MultipleExposureMergeModeType_No_Merge_With_Prune));
  EXPECT_OK(ZQ_API_SetGain(&sSensor, false, 0));
  EXPECT_OK(ZQ_API_GetGain(&sSensor, &gainOn, &gain));
  CHECK(!gainOn);
  return time;
}

/* The variables start at values other than those set below, so each comparison proves that the
   getter wrote its output. The trigger settings stay in force for the acquisitions that follow. */
static void checkTriggersAndOutputs(void) {
  StartTriggerSource source = StartTriggerSource_Input0;
  bool enabled = true;
  TriggerEdgeMode edge = TriggerEdgeMode_Both;
  DataTriggerMode mode = DataTriggerMode_External;
  InternalSignal signal = StaticHigh;
  float length = -1.0f;
  int frequency = 0;
  EXPECT_OK(
      ZQ_API_SetStartTrigger(&sSensor, StartTriggerSource_None, false, TriggerEdgeMode_RisingEdge));
  EXPECT_OK(ZQ_API_GetStartTrigger(&sSensor, &source, &enabled, &edge));
  CHECK(source == StartTriggerSource_None && !enabled);
  EXPECT_CODE(-20030, ZQ_API_SetStartTrigger(&sSensor, StartTriggerSource_Input2, true,
                                             TriggerEdgeMode_RisingEdge));
  /* A gentle rate: the acquisitions below need a few hundred profiles, not the sensor's best. */
  EXPECT_OK(ZQ_API_SetDataTriggerMode(&sSensor, DataTriggerMode_Internal));
  EXPECT_OK(ZQ_API_GetDataTriggerMode(&sSensor, &mode));
  CHECK(mode == DataTriggerMode_Internal);
  EXPECT_OK(ZQ_API_SetDataTriggerInternalFrequency(&sSensor, 500));
  EXPECT_OK(ZQ_API_GetDataTriggerInternalFrequency(&sSensor, &frequency));
  CHECK(frequency == 500);
  EXPECT_CODE(-20043, ZQ_API_SetDataTriggerInternalFrequency(&sSensor, -1));
  /* The cast passes a number straight to the library, past the names of the enumeration, to see it
     refused. */
  EXPECT_CODE(-20040, ZQ_API_SetDataTriggerMode(&sSensor, (DataTriggerMode)3));
  EXPECT_OK(ZQ_API_SetOutputSignal(&sSensor, DigitalOutput_Channel1, StaticLow, 0.0f));
  EXPECT_OK(ZQ_API_GetOutputSignal(&sSensor, DigitalOutput_Channel1, &signal, &length));
  CHECK(signal == StaticLow);
}

static void checkLaserAndFilters(void) {
  bool on = false;
  int brightness = -1;
  unsigned short minimum = 0, maximum = 0;
  LaserSafetyMode safety = LaserSafetyMode_Hardware;
  EXPECT_OK(ZQ_API_SetLaserPower(&sSensor, true));
  EXPECT_OK(ZQ_API_GetLaserPower(&sSensor, &on));
  CHECK(on);
  EXPECT_OK(ZQ_API_SetLaserBrightness(&sSensor, 100));
  EXPECT_OK(ZQ_API_GetLaserBrightness(&sSensor, &brightness));
  CHECK(brightness == 100);
  /* One above the 100 that was just accepted, so the two calls mark the upper limit. */
  EXPECT_CODE(-20061, ZQ_API_SetLaserBrightness(&sSensor, 101));
  EXPECT_OK(ZQ_API_GetLaserSafetyMode(&sSensor, &safety));
  EXPECT_OK(ZQ_API_SetPrefilterDefault(&sSensor));
  EXPECT_OK(ZQ_API_GetPrefilterLaserLineThickness(&sSensor, &minimum, &maximum));
  CHECK(minimum <= maximum);
}

static void checkBrandedFeatures(void) {
  bool enabled = true;
  int mode = -1;
  unsigned int size = 0;
  EXPECT_OK(ZQ_API_GetPrecidoMode(&sSensor, &mode));
  CHECK(mode == 0 || mode == 1);
  EXPECT_OK(ZQ_API_IsEnabledClarivo(&sSensor, &enabled));
  CHECK(!enabled);
  EXPECT_CODE(-2, ZQ_API_SetFluxinoConfiguration(&sSensor, NULL));
  EXPECT_CODE(-2, ZQ_API_SetClarivoPreset(&sSensor, NULL));
  /* No preset loaded: its name is the empty text, one byte with the terminator. */
  EXPECT_CODE(-20, ZQ_API_GetClarivoPreset(&sSensor, NULL, &size));
  /* size starts at 0, so this shows that the call reports the length needed even though it answers
     with an error for the missing buffer. */
  CHECK(size >= 1);
}

/* Starts an acquisition of the type and waits until the counter reached its value. */
static void acquire(ImageAquisitionType type, const unsigned long* counter, unsigned long value) {
  EXPECT_OK(ZQ_API_SetImageAcquisitionType(&sSensor, type));
  EXPECT_OK(ZQ_API_StartAcquisition(&sSensor));
  CHECK(waitFor(counter, value, 30));
  EXPECT_OK(ZQ_API_StopAcquisition(&sSensor));
}

/* Needs the region from checkGeometry and the trigger rate from checkTriggersAndOutputs. The order
   inside matters too: profiles come first and fill sKept, the refused point cloud start must
   precede the loading of the table, and clouds and height maps follow it. */
static void checkAcquisitions(int roiX, int roiWidth) {
  unsigned int packet = 0;
  AcquisitionMode mode = AcquisitionMode_SingleFrame;
  bool present = false;
  int rate = -1, flag = -1;
  unsigned int zmapWidth = 0;
  float lateral = 0.0f, vertical = 0.0f, heightRange = 0.0f, lateralMin = 0.0f, lateralMax = 0.0f;
  EXPECT_OK(ZQ_API_RegisterPilImageCB(onProfiles));
  EXPECT_OK(ZQ_API_RegisterPointCloudCB(onPointCloud));
  EXPECT_OK(ZQ_API_RegisterZilImageCB(onZMap));
  EXPECT_OK(ZQ_API_SetAcquisitionMode(&sSensor, AcquisitionMode_Continuous));
  EXPECT_OK(ZQ_API_GetAcquisitionMode(&sSensor, &mode));
  CHECK(mode == AcquisitionMode_Continuous);
  EXPECT_OK(ZQ_API_SetNumberOfProfilesToCapture(&sSensor, 100));
  EXPECT_OK(ZQ_API_SetPacketSize(&sSensor, 10));
  EXPECT_OK(ZQ_API_GetPacketSize(&sSensor, &packet));
  CHECK(packet == 10);
  EXPECT_OK(ZQ_API_SetMetaDataLevel(&sSensor, ZQ_MetaDataLevel_Basic));

  /* Profiles with their intensity and thickness planes. */
  /* Point clouds need the table, which is not loaded yet. */
  EXPECT_OK(ZQ_API_SetImageAcquisitionType(&sSensor, ImageAquisitionType_PointCloud));
  /* After ZQ_API_LoadCalibrationDataFromSensor this start would no longer be refused, so the check
     cannot move down. */
  EXPECT_CODE(-20150, ZQ_API_StartAcquisition(&sSensor));
  acquire(ImageAquisitionType_ProfileIntensityLaserLineThickness, &sProfiles, 100);
  /* The mutex is taken even after the stop, because the values were written by callbacks on other
     threads. */
  pthread_mutex_lock(&sMutex);
  CHECK(sProfileType == ImageDataType_ProfileIntensityLaserLineThickness);
  CHECK(sProfileFirstColumn == roiX && sProfileWidth == roiWidth);
  CHECK(sPlanesComplete);
  pthread_mutex_unlock(&sMutex);
  EXPECT_OK(ZQ_API_GetScanRate(&sSensor, &rate, &flag));
  CHECK(rate >= 0);

  /* The table from the sensor, then point clouds and height maps from the same profiles. */
  EXPECT_OK(ZQ_API_IsCalibrationDataAvailableOnSensor(&sSensor, &present));
  CHECK(present);
  EXPECT_OK(ZQ_API_LoadCalibrationDataFromSensor(&sSensor));
  acquire(ImageAquisitionType_PointCloud, &sClouds, 2);
  pthread_mutex_lock(&sMutex);
  /* Each profile gives one point per column, measured or not: 20 profiles of 992 columns make
     19840 points. The second condition keeps 0 == 0 from passing. */
  CHECK(sCloudPoints == sCloudProfiles * (unsigned long)roiWidth && sCloudPoints > 0);
  CHECK(sValidPoints > 0);
  pthread_mutex_unlock(&sMutex);

  EXPECT_OK(ZQ_API_GetZmapResolution(&sSensor, &lateral, &vertical));
  CHECK(lateral > 0.0f && vertical > 0.0f);
  /* Asks with the resolution just read, so the width given here can be compared with the columns
     that onZMap receives. */
  EXPECT_OK(ZQ_API_GetZmapDimensions(&sSensor, roiX, roiWidth, lateral, vertical, &zmapWidth,
                                     &heightRange, &lateralMin, &lateralMax));
  CHECK(zmapWidth > 0 && lateralMax > lateralMin);
  acquire(ImageAquisitionType_ZMap, &sZMaps, 2);
  pthread_mutex_lock(&sMutex);
  CHECK(sZMapColumns == (int)zmapWidth && sZMapRows > 0 && sFilledCells > 0);
  pthread_mutex_unlock(&sMutex);
}

/* The conversions of the host over profiles kept from the acquisition. */
static void checkConversions(int roiX, int roiWidth) {
  static ZQ_3DPOINT points[kKeptProfiles * kMaxWidth];
  static unsigned short heights[kKeptProfiles * kMaxWidth];
  static unsigned short zmap[kKeptProfiles * kMaxWidth * 4];
  unsigned int profiles, zmapWidth = 0, i;
  unsigned long valid = 0, filled = 0;
  float lateral = 0.0f, vertical = 0.0f, transport = 0.0f, heightRange = 0.0f, lateralMin = 0.0f,
        lateralMax = 0.0f;
  pthread_mutex_lock(&sMutex);
  profiles = (unsigned int)sKeptCount;
  /* The rows are copied out so that the mutex is not held during the conversions, which would
     block the callbacks. */
  memcpy(heights, sKept, sizeof(heights));
  pthread_mutex_unlock(&sMutex);
  CHECK(profiles == kKeptProfiles);
  if (profiles == 0 || roiWidth <= 0 || roiWidth > kMaxWidth) return;
  /* The kept rows are kMaxWidth apart; the conversions take them one after another. */
  for (i = 1; i < profiles; ++i) {
    /* Going upwards, a row moves to a place at or before its old one and does not cover a row
       still to be moved. With a width of 992, row 2 goes from 8192 to 1984. At 3000, row 1 goes
       from 4096 to 3000 and overlaps itself, which is why memcpy would not do. */
    memmove(heights + (size_t)i * (size_t)roiWidth, heights + (size_t)i * kMaxWidth,
            (size_t)roiWidth * sizeof(unsigned short));
  }
  EXPECT_OK(ZQ_API_SetTransportResolution(&sSensor, 0.5f));
  EXPECT_OK(ZQ_API_GetTransportResolution(&sSensor, &transport));
  CHECK(transport == 0.5f);
  EXPECT_OK(ZQ_API_CreatePointCloudMultipleProfile(&sSensor, heights, roiX, roiWidth, (int)profiles,
                                                   points));
  for (i = 0; i < profiles * (unsigned)roiWidth; ++i) {
    if (points[i].x > -999990.0f) ++valid;
  }
  CHECK(valid > 0);
  EXPECT_OK(ZQ_API_GetDefaultZmapResolution(&sSensor, &lateral, &vertical));
  EXPECT_OK(ZQ_API_GetZmapDimensions(&sSensor, roiX, roiWidth, lateral, vertical, &zmapWidth,
                                     &heightRange, &lateralMin, &lateralMax));
  CHECK(zmapWidth > 0 && zmapWidth <= (unsigned)roiWidth * 4);
  /* zmap holds four cells per kept value. A wider map would run past its end, so the function
     leaves here, after the check above has counted the failure. */
  if (zmapWidth == 0 || zmapWidth > (unsigned)roiWidth * 4) return;
  /* The intensity and thickness planes are optional: both are passed as NULL for input and output,
     and only heights are converted. */
  EXPECT_OK(ZQ_API_CreateZMap(&sSensor, (unsigned)roiX, (unsigned)roiWidth, profiles, lateral,
                              vertical, heights, NULL, NULL, &zmapWidth, zmap, NULL, NULL));
  for (i = 0; i < profiles * zmapWidth; ++i) {
    if (zmap[i] != 0) ++filled;
  }
  CHECK(filled > 0);
  EXPECT_CODE(-1018,
              ZQ_API_CreateZMap(&sSensor, (unsigned)roiX, (unsigned)roiWidth, 0, lateral, vertical,
                                heights, NULL, NULL, &zmapWidth, zmap, NULL, NULL));
}

static void checkHostFilters(void) {
  /* A 3 by 3 image with a single peak in the middle, small enough to work out each filter's result
     for the centre by hand. */
  static const unsigned short input[9] = {10, 10, 10, 10, 90, 10, 10, 10, 10};
  unsigned short output[9];
  unsigned short image[16];
  unsigned int i;
  EXPECT_OK(ZQ_API_MedianFilter(3, 3, 0, 3, 3, input, output));
  /* Sorted, the window holds eight times 10 and then 90; the fifth of the nine values is 10, so
     the peak disappears. */
  CHECK(output[4] == 10);
  EXPECT_OK(ZQ_API_MeanFilter(3, 3, 0, 3, 3, input, output));
  /* The mean is 170 / 9 = 18.9, and the whole-number division gives 18: the filter is expected to
     cut off, not to round. */
  CHECK(output[4] == (8 * 10 + 90) / 9);
  /* A window 2 wide has no middle column, and the even size is refused. */
  EXPECT_CODE(-5, ZQ_API_MeanFilter(2, 3, 0, 3, 3, input, output));
  EXPECT_OK(ZQ_API_OutlierFilter_2DHeight(3, 3, 5, 0.5, 3, 3, input, output));
  /* The outlier is set to 0, the mark of an empty cell, and not replaced by a neighbouring value;
     the corner keeps its height. */
  CHECK(output[4] == 0 && output[0] == 10);
  for (i = 0; i < 16; ++i) image[i] = 1000;
  EXPECT_OK(ZQ_API_SmoothImage(image, 4, 4, SmoothingPresets_0));
  /* A flat image must come out unchanged, edges included, whatever weights the smoothing uses. */
  for (i = 0; i < 16; ++i) CHECK(image[i] == 1000);
  EXPECT_CODE(-20160, ZQ_API_SmoothImage(NULL, 4, 4, (SmoothingPresets)5));
}

static void checkTemperatures(void) {
  unsigned int number = 0;
  const char* name = NULL;
  /* Starts outside the range accepted below, so a value that was not written fails the check. */
  float value = -1000.0f;
  EXPECT_OK(ZQ_API_GetNumberOfTemperatureSensors(&sSensor, &number));
  CHECK(number >= 1);
  EXPECT_OK(ZQ_API_GetTemperatureSensorName(&sSensor, 0, &name));
  CHECK(name != NULL && name[0] != '\0');
  EXPECT_OK(ZQ_API_GetTemperatureSensorValue(&sSensor, 0, &value));
  CHECK(value > -100.0f && value < 200.0f);
  EXPECT_CODE(-20300, ZQ_API_GetTemperatureSensorValue(&sSensor, number, &value));
  EXPECT_OK(ZQ_API_SetTemperatureSensorDataLogging(&sSensor, 0, true));
  /* The refused start must not leave logging switched on, since the next start has to succeed. */
  EXPECT_CODE(-101, ZQ_API_StartTemperatureDataLogging(&sSensor, 100, NULL, NULL));
  EXPECT_OK(
      ZQ_API_StartTemperatureDataLogging(&sSensor, 100, onTemperatures, &sTemperatureUserData));
  /* One batch within 30 seconds is enough; onTemperatures has already checked its contents before
     counting it. */
  CHECK(waitFor(&sTemperatureBatches, 1, 30));
  EXPECT_OK(ZQ_API_StopTemperatureDataLogging(&sSensor));
  EXPECT_CODE(-20302, ZQ_API_StopTemperatureDataLogging(&sSensor));
}

/* A saved set brings back what was changed after it. */
static void checkParameterSets(const char* directory, double savedExposure) {
  char path[512];
  double time = 0.0, minimum = 0.0, maximum = 0.0;
  snprintf(path, sizeof(path), "%s/sensor.json", directory);
  EXPECT_OK(ZQ_API_SaveParameterSet(&sSensor, path));
  EXPECT_OK(ZQ_API_GetExposureDurationRange(&sSensor, &minimum, &maximum));
  /* Moves the time by 50 if that stays within the range, for example from 100 to 150, and
     otherwise to the minimum. The tolerance of 1 below is far smaller than the step of 50. */
  EXPECT_OK(ZQ_API_SetExposureDuration(
      &sSensor, 0, savedExposure + 50.0 <= maximum ? savedExposure + 50.0 : minimum));
  EXPECT_OK(ZQ_API_LoadParameterSetFromFile(&sSensor, path));
  EXPECT_OK(ZQ_API_GetExposureDuration(&sSensor, 0, &time));
  CHECK(fabs(time - savedExposure) < 1.0);
  EXPECT_OK(ZQ_API_SendParameterSetToSensor(&sSensor));
  EXPECT_CODE(-8, ZQ_API_LoadParameterSetFromFile(&sSensor, NULL));
  /* The file must go before main calls rmdir, which removes only an empty directory. */
  unlink(path);
}

/* The order of the checks is part of the test, because settings and data carry over from one to
   the next. Exits with 2 when the run could not begin, 1 when a check failed and 0 otherwise. */
int main(int argc, char** argv) {
  /* The directory name is an array and not a pointer to a literal, because mkdtemp writes the
     final name over the X characters. */
  char mac[24] = "", serial[24] = "", directory[] = "/tmp/zq-end-to-end-XXXXXX";
  unsigned short port = 0;
  int roiX = 0, roiWidth = 0;
  double exposure;
  const SApiDetectedSensorList* keptList = NULL;
  /* Refusing a text as long as the field leaves room for the terminator, so the strcpy into
     sSensor.ipAddress below fits. */
  if (argc != 2 || strlen(argv[1]) >= sizeof(sSensor.ipAddress)) {
    fprintf(stderr, "usage: zq_api_end_to_end_host ADDRESS\n");
    return 2;
  }
  if (mkdtemp(directory) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  checkLifeCycle();
  checkDiscovery(argv[1], mac, serial, &port);

  /* Zeroed before the fields are set, so the members not named here do not reach the library with
     leftover values. */
  memset(&sSensor, 0, sizeof(sSensor));
  sSensor.index = 0;
  strcpy(sSensor.name, "end-to-end");
  strcpy(sSensor.ipAddress, argv[1]);
  sSensor.port = port;
  EXPECT_OK(ZQ_API_ConnectSensor(&sSensor, 10));
  CHECK(sSensor.connectionState == 30);
  /* The message may come from another thread after the connect call has returned, so it is waited
     for and not just tested. */
  CHECK(waitForInt(&sConnectedMessages, 1, 10));
  EXPECT_CODE(-20174, ZQ_API_ConnectSensor(&sSensor, 10));

  checkIdentity(mac, serial);
  checkGeometry(&roiX, &roiWidth);
  exposure = checkExposure();
  checkTriggersAndOutputs();
  checkLaserAndFilters();
  checkBrandedFeatures();
  checkTemperatures();
  checkAcquisitions(roiX, roiWidth);
  checkConversions(roiX, roiWidth);
  checkHostFilters();
  checkParameterSets(directory, exposure);

  EXPECT_OK(ZQ_API_DisconnectSensor(&sSensor));
  CHECK(sSensor.connectionState == 0);
  CHECK(waitForInt(&sDisconnectedMessages, 1, 10));
  /* The slot is free: the record is no longer the one connected in it. */
  EXPECT_CODE(-100, ZQ_API_DisconnectSensor(&sSensor));
  EXPECT_CODE(-100, ZQ_API_StartAcquisition(&sSensor));
  /* A list taken before the exit is released after it. */
  EXPECT_OK(ZQ_API_Discovery_GetDetectedSensorList(&keptList));
  /* The order is deliberate: the list is fetched while the library runs and released once it has
     ended, so its memory has to outlive the exit. */
  EXPECT_OK(ZQ_API_Exit());
  EXPECT_OK(ZQ_API_DetectedSensorList_Release(keptList));
  EXPECT_CODE(-999, ZQ_API_StartAcquisition(&sSensor));
  rmdir(directory);
  /* Read at the very end, so messages from the whole run are covered, including those sent during
     disconnection and exit. */
  pthread_mutex_lock(&sMutex);
  CHECK(sForeignSensorMessages == 0);
  pthread_mutex_unlock(&sMutex);
  printf("end to end: %d check(s) failed\n", sFailures);
  return sFailures == 0 ? 0 : 1;
}
