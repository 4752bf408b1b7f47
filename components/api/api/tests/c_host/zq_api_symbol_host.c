/* Looks the exports of C++ linkage up as a C host would: by the plain name they are not found,
 * by their encoded names they are. The library's path is the first argument. Exits 0 when every
 * check held. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>

static int sFailures = 0;

static void expectSymbol(void* library, const char* name, int present) {
  void* symbol = dlsym(library, name);
  if ((symbol != NULL) != present) {
    fprintf(stderr, "%s: %s\n", name, present ? "missing" : "found by its plain name");
    ++sFailures;
  }
}

int main(int argc, char** argv) {
  void* library = NULL;
  if (argc < 2) return 2;
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  expectSymbol(library, "ZQ_API_SetMaxTemperatureSensorVisibilityAccess", 0);
  expectSymbol(library, "_Z46ZQ_API_SetMaxTemperatureSensorVisibilityAccessP8ZQSensori", 1);
  expectSymbol(library, "ZQ_API_Sensor_RegisterMessageHandler", 0);
  expectSymbol(library,
               "_Z36ZQ_API_Sensor_RegisterMessageHandlerP8ZQSensorPFiS0_P13ZQMessageImplPvES3_", 1);
  expectSymbol(library, "ZQ_API_StartTemperatureDataLogging", 1);
  expectSymbol(library, "ZQ_API_UpdateSensorFirmware", 1);
  dlclose(library);
  return sFailures == 0 ? 0 : 1;
}
