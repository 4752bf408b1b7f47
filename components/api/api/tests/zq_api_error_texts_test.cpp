/*
 * Compares the library's error texts with a table of expected strings, and then checks what lies
 * outside that table. The first test asks for the text of each table row and also guards the
 * table's own size, the second asks for codes between and beyond the listed ones, and the third
 * passes no place for the result. The return value tells only whether the lookup worked; the
 * answer itself comes through the out pointer. The library is not initialized here, so the lookup
 * must work without it and must not answer -999 as other exports do.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "zq_api.h"

namespace {

// One expected pair of code and complete text. The text repeats the code in its "Error code: N | "
// prefix, so the number stands twice in a row of the table and both places must agree when a row
// is added or changed.
struct SErrorText {
  // Kept as a plain int, the type the lookup is called with, so that the table needs no enumerator
  // for a code.
  int mCode;
  const char* mText;
};

// Every listed code with its text, as the host documentation gives them.
const SErrorText sErrorTexts[] = {
    {0, "Error code: 0 | Function was successful"},
    {-1, "Error code: -1 | Sensor object is a null pointer"},
    {-2, "Error code: -2 | Input parameter is a null pointer"},
    {-3, "Error code: -3 | Memory allocation failed"},
    {-4, "Error code: -4 | File couldn't be read"},
    {-5, "Error code: -5 | Function was not successful"},
    {-6, "Error code: -6 | Write data to file failed"},
    {-8, "Error code: -8 | Invalid filename or path"},
    {-9, "Error code: -9 | Invalid file type"},
    {-10, "Error code: -10 | The given firmware file is not compatible with the sensor"},
    {-11, "Error code: -11 | Function is not available"},
    {-20, "Error code: -20 | The buffer is too small to hold the required information"},
    {-100, "Error code: -100 | Invalid parameter"},
    {-999, "Error code: -999 | API is not initialized"},
    {-1000, "Error code: -1000 | API is already initialized"},
    {-1002, "Error code: -1002 | API Maximum number of sensor reached"},
    {-1003, "Error code: -1003 | Sensor is busy"},
    {-1004, "Error code: -1004 | Sensor is not active"},
    {-1005, "Error code: -1005 | Connection to the sensor cannot be closed"},
    {-1006, "Error code: -1006 | Sensor is not connected"},
    {-1009, "Error code: -1009 | Number of supported callback for this type is already reached"},
    {-1012, "Error code: -1012 | Not a valid CBtype"},
    {-1013, "Error code: -1013 | No MPAR for the sensor available"},
    {-1014, "Error code: -1014 | No SYSPAR for the sensor available"},
    {-1015, "Error code: -1015 | New IP address or port number is zero"},
    {-1016, "Error code: -1016 | New IP address contain 4 times the value 255"},
    {-1017, "Error code: -1017 | The width is zero"},
    {-1018, "Error code: -1018 | The height is zero"},
    {-1019, "Error code: -1019 | CenterX is not between 0 and the maximum horizontal resolution"},
    {-1020, "Error code: -1020 | CenterY is not between 0 and the maximum vertical resolution"},
    {-1021, "Error code: -1021 | Sensor index parameter is negative"},
    {-1023,
     "Error code: -1023 | Sensor index parameter is greater than the maximum number of sensor "
     "supported"},
    {-1026, "Error code: -1026 | Values are not in range"},
    {-1033, "Error code: -1033 | the width of the lut is zero"},
    {-1046, "Error code: -1046 | Parameter file not found"},
    {-1053, "Error code: -1053 | No Calibration File Present on Sensor"},
    {-1060, "Error code: -1060 | Multi Exposure requires different Image Acquisition Type"},
    {-11000, "Error code: -11000 | ALG: General error"},
    {-11001, "Error code: -11001 | ALG: Reading file failed"},
    {-11002, "Error code: -11002 | ALG: Writing file failed"},
    {-11003, "Error code: -11003 | ALG: An assertion failed"},
    {-11004, "Error code: -11004 | ALG: Data type not supported"},
    {-11005, "Error code: -11005 | ALG: Invalid parameter value"},
    {-11006, "Error code: -11006 | ALG: Division by zero"},
    {-12000, "Error code: -12000 | MSR: General error"},
    {-12001, "Error code: -12001 | MSR: Invalid format of XML file"},
    {-12002, "Error code: -12002 | MSR: Invalid resolution"},
    {-12003, "Error code: -12003 | MSR: Invalid number of sensors"},
    {-12004, "Error code: -12004 | MSR: Invalid sensor ID"},
    {-12005, "Error code: -12005 | MSR: Artifact is invalid for this setup"},
    {-12006, "Error code: -12006 | MSR: Point cloud data not valid"},
    {-12007, "Error code: -12007 | MSR: Not enough spheres detected for computing registration"},
    {-12008, "Error code: -12008 | MSR: Too many spheres detected for computing registration"},
    {-12009, "Error code: -12009 | MSR: Invalid fitting result"},
    {-12010, "Error code: -12010 | MSR: No plane detected"},
    {-12011, "Error code: -12011 | MSR: Registration data not valid"},
    {-12012, "Error code: -12012 | MSR: Transport resolution is not valid"},
    {-12013, "Error code: -12013 | MSR: Sensor part number invalid"},
    {-12014, "Error code: -12014 | MSR: Sensor transport resolution invalid"},
    {-12015, "Error code: -12015 | MSR: Sensor ROI width invalid"},
    {-12016, "Error code: -12016 | MSR: Sensor number of profiles invalid"},
    {-12017, "Error code: -12017 | MSR: Sensor point cloud size invalid"},
    {-12018, "Error code: -12018 | MSR: MSR mode not enabled"},
    {-12019, "Error code: -12019 | MSR: FOV of sensor is too small for artifact"},
    {-12020, "Error code: -12020 | MSR: FOV of sensor is too large for artifact"},
    {-12021, "Error code: -12021 | MSR: Intensity data not valid"},
    {-12022, "Error code: -12022 | MSR: Laser line thickness data not valid"},
    {-12023, "Error code: -12023 | MSR: Not matching number of profiles in between sensors"},
    {-13000, "Error code: -13000 | GEO: General error"},
    {-13001, "Error code: -13001 | GEO: Insufficient geometry data"},
    {-14000, "Error code: -14000 | IPR: General error"},
    {-14001, "Error code: -14001 | IPR: Invalid image header"},
    {-14002, "Error code: -14002 | IPR: Invalid image size"},
    {-20001, "Error code: -20001 | ROI width is not valid"},
    {-20002, "Error code: -20002 | ROI height is not valid"},
    {-20003,
     "Error code: -20003 | ROI width is not valid. It must be a multiple of the granularity for "
     "this sensor and must not exceed the range"},
    {-20004,
     "Error code: -20004 | ROI height is not valid. It must be a multiple of the granularity for "
     "this sensor and must not exceed the range"},
    {-20005,
     "Error code: -20005 | ROI originX is not valid. It must be a multiple of the granularity for "
     "this sensor and must not exceed the range"},
    {-20006, "Error code: -20006 | ROI originX is out of range"},
    {-20007,
     "Error code: -20007 | ROI originY is not valid. It must be a multiple of the granularity for "
     "this sensor and must not exceed the range"},
    {-20008, "Error code: -20008 | ROI originY is out of range"},
    {-20010, "Error code: -20010 | Gain value is out of range"},
    {-20020, "Error code: -20020 | Exposure value is out of range"},
    {-20021, "Error code: -20021 | Exposure 2 value is out of range"},
    {-20022, "Error code: -20022 | Exposure 2 is not enabled"},
    {-20023, "Error code: -20023 | The given exposure index is not supported"},
    {-20030, "Error code: -20030 | Start trigger source is out of range"},
    {-20031, "Error code: -20031 | Start trigger condition is out of range"},
    {-20032, "Error code: -20032 | Start trigger enable is out of range. Value must be 1 or 0"},
    {-20040, "Error code: -20040 | Data trigger mode is out of range"},
    {-20041, "Error code: -20041 | Data trigger source is out of range"},
    {-20042, "Error code: -20042 | Data trigger edge is out of range"},
    {-20043, "Error code: -20043 | Data trigger frequency is out of range"},
    {-20044, "Error code: -20044 | Data trigger divider is out of range"},
    {-20045, "Error code: -20045 | Data trigger delay is out of range"},
    {-20046, "Error code: -20046 | Data trigger direction is out of range"},
    {-20050, "Error code: -20050 | Output channel index is out of range"},
    {-20051, "Error code: -20051 | Internal signal is not available"},
    {-20060, "Error code: -20060 | Laser mode is out of range"},
    {-20061, "Error code: -20061 | Laser brightness is out of range"},
    {-20062, "Error code: -20062 | Laser power is out of range"},
    {-20063, "Error code: -20063 | Laser line threshold is out of range"},
    {-20070, "Error code: -20070 | Acquisition data type is invalid"},
    {-20071, "Error code: -20071 | Acquisition mode is invalid"},
    {-20072,
     "Error code: -20072 | Live image type flag is exclusive, it can't be mixed with other image "
     "acquisition types"},
    {-20080, "Error code: -20080 | Number of profiles to capture is invalid"},
    {-20090, "Error code: -20090 | Vertical resolution of Z-map is out of range"},
    {-20091, "Error code: -20091 | Lateral resolution of Z-map is out of range"},
    {-20100, "Error code: -20100 | IP address is invalid"},
    {-20101, "Error code: -20101 | PortNumber is invalid. Default is 40"},
    {-20110, "Error code: -20110 | Reflection filter enable is out of range. Value must be 0 or 1"},
    {-20111,
     "Error code: -20111 | Reflection filter region is out of range. Value must be 0,1,2 or 3"},
    {-20112,
     "Error code: -20112 | Reflection filter search area is out of range. Value must be within the "
     "maximum ROI dimension"},
    {-20113, "Error code: -20113 | Reflection filter search area is invalid"},
    {-20130, "Error code: -20130 | Width for z-map creation is invalid (below 0)"},
    {-20131, "Error code: -20131 | Height for z-map creation is invalid (below 0)"},
    {-20150,
     "Error code: -20150 | Calibration file not loaded. This function requires that the "
     "calibration file is loaded"},
    {-20151, "Error code: -20151 | Calibration file has no X enhancement"},
    {-20160, "Error code: -20160 | Smoothing preset is invalid"},
    {-20170,
     "Error code: -20170 | Connection to the sensor cannot be established - Connection Timeout"},
    {-20171, "Error code: -20171 | Connection timeout value is invalid"},
    {-20172, "Error code: -20172 | Sensor part number invalid"},
    {-20173,
     "Error code: -20173 | Sensor Configuration not possible: P-mode and high-accurracy are not "
     "compatible"},
    {-20174, "Error code: -20174 | Sensor already connected"},
};

// The comparison covers the whole string, prefix, spaces and punctuation included, so a change of
// wording in the library fails here even if the meaning stays the same. Odd spellings in the table
// are part of what is compared and can't be tidied on one side alone.
TEST(ApiErrorTextTest, EveryListedCodeHasItsTextByteForByte) {
  // A set drops duplicates, so its size is the number of distinct codes and not the number of
  // rows.
  std::set<int> codes;
  for (const SErrorText& entry : sErrorTexts) {
    codes.insert(entry.mCode);
    // Reset to null in each pass. If the call returned 0 without writing the pointer, the text of
    // the previous row would otherwise still be there and hide the cause.
    const char* text = nullptr;
    ASSERT_EQ(ZQ_API_GetErrorMsg(entry.mCode, &text), 0);
    // A null text ends the test at once, while a wrong text below is only recorded and the loop
    // goes on, so one run shows the wrong texts of the remaining rows too.
    ASSERT_NE(text, nullptr) << entry.mCode;
    EXPECT_STREQ(text, entry.mText) << entry.mCode;
  }
  // This guards the table, not the library: a row lost by accident, or a code entered twice in
  // place of another, gives 123 and fails. Adding a code means raising this number as well. A code
  // that the library knows but the table lacks is not noticed here.
  EXPECT_EQ(codes.size(), 124u);
}

// Some codes lie in gaps of the table, such as -7 between -6 and -8 or -20009 between -20008 and
// -20010, and -20175 lies just past the last row. Others would catch a lookup that shortens the
// number: the low 16 bits of 65536 are 0, which would give the text for success, and the low 12
// bits of -4097 are the same as those of -1. The smallest int is written as -2147483647 - 1
// because 2147483648 doesn't fit an int, and the list needs elements of one type.
TEST(ApiErrorTextTest, UnlistedCodesGiveTheFallbackTextAndSucceed) {
  // Codes far outside the listed ones are ints, never enum values (which would be undefined).
  for (const int code : {-7, -13, -1001, -1007, -20009, 1, -4097, 65536, -65536, -20175, 2147483647,
                         2147483646, -2147483647, -2147483647 - 1}) {
    // A fresh null pointer per code matters even more here: the expected text is the same for the
    // whole list, so a pointer left over from the code before would pass unnoticed.
    const char* text = nullptr;
    // An unknown code is not an error of the call. A host can therefore show the returned text
    // without testing first whether the code is listed, but it can't tell from the return value
    // that the text is the fallback.
    EXPECT_EQ(ZQ_API_GetErrorMsg(code, &text), 0) << code;
    // No null check is needed before this, as EXPECT_STREQ treats a null pointer as different from
    // a string and reports a failure instead of reading through it. The fallback text doesn't
    // contain the code, so the message adds it.
    EXPECT_STREQ(text, "Error code is not listed") << code;
  }
}

// The code -5 is a listed one, so the null pointer is the only reason left for refusal. The
// result, -2, is itself a row of the table, the one for a null input parameter.
TEST(ApiErrorTextTest, NullOutPointerIsRefused) { EXPECT_EQ(ZQ_API_GetErrorMsg(-5, nullptr), -2); }

}  // namespace
