#pragma once
// The result codes of the algorithmics: 0 is success, failures are negative.

namespace zq {
namespace algorithmics {

enum EAlgorithmicsCode : int {
  eAlgSuccess = 0,
  eAlgNullPointer = -2,
  eAlgGeneralError = -11000,
  eAlgReadingFileFailed = -11001,
  eAlgWritingFileFailed = -11002,
  eAlgAssertionFailed = -11003,
  eAlgNotSupported = -11004,
  eAlgInvalidParameterValue = -11005,
  eAlgDivisionByZero = -11006,
  eAlgChecksumMismatch = -11007,
  eAlgTooShort = -11008,
  eAlgNotFound = -11009,
  eAlgMalformedKeyValue = -11010,
  eAlgTypeMismatch = -11011,
  eAlgInvalidLength = -11013,
};

}  // namespace algorithmics
}  // namespace zq
