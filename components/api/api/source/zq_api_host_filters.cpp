// The host image filter exports through the manager-call frame; no sensor is involved.

#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::IApiManager;
using zq::managerExport;

extern "C" {

int ZQ_API_MeanFilter(unsigned int windowWidth, unsigned int windowHeight, int ignoreZeros,
                      unsigned int imageWidth, unsigned int imageHeight,
                      const unsigned short* input, unsigned short* output) {
  // The C signature carries the switch as an int: 0 is false and any other value, such as 2 or -1,
  // is true.
  const bool ignore = ignoreZeros != 0;
  // The window comes before the image size, in the export's own order. Pointers and sizes are not
  // checked here.
  return managerExport("ZQ_API_MeanFilter", &IApiManager::meanFilter, windowWidth, windowHeight,
                       ignore, imageWidth, imageHeight, input, output);
}

int ZQ_API_MedianFilter(unsigned int windowWidth, unsigned int windowHeight, int ignoreZeros,
                        unsigned int imageWidth, unsigned int imageHeight,
                        const unsigned short* input, unsigned short* output) {
  // The same conversion as for the mean filter, so both filters read ignoreZeros alike.
  const bool ignore = ignoreZeros != 0;
  return managerExport("ZQ_API_MedianFilter", &IApiManager::medianFilter, windowWidth, windowHeight,
                       ignore, imageWidth, imageHeight, input, output);
}

int ZQ_API_OutlierFilter_2DHeight(unsigned int windowWidth, unsigned int windowHeight,
                                  unsigned int heightTolerance, double fraction,
                                  unsigned int imageWidth, unsigned int imageHeight,
                                  const unsigned short* input, unsigned short* output) {
  // The manager takes the image size before the window, the reverse of the export. All four are
  // unsigned int, so passing them in the export's order would compile and swap window and image.
  return managerExport("ZQ_API_OutlierFilter_2DHeight", &IApiManager::outlierFilter2DHeight,
                       imageWidth, imageHeight, windowWidth, windowHeight, heightTolerance,
                       fraction, input, output);
}

int ZQ_API_SmoothImage(unsigned short* image, unsigned int imageWidth, unsigned int imageHeight,
                       SmoothingPresets preset) {
  // The image moves from first to last place. It is the only buffer, so the result replaces the
  // host's input.
  return managerExport("ZQ_API_SmoothImage", &IApiManager::smoothImage, imageWidth, imageHeight,
                       preset, image);
}

}  // extern "C"
