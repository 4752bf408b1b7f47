#pragma once
// The described enumerations of the sensor: those of the parameter set, whose entry names are
// the words of a parameter-set file, and those of sensor features, whose entry names must equal
// the device description's entry names (case included). Immutable tables; any thread.

#include "zq/object/zq_enum_base.h"
#include "zq_api.h"

namespace zq {

// Enumerations of the parameter set.
ZQ_ENUM(EApiImageAcquisitionType, Profile = ImageAquisitionType_Profile,
        Intensity = ImageAquisitionType_Intensity,
        ProfileIntensityLaserLineThickness = ImageAquisitionType_ProfileIntensityLaserLineThickness,
        ProfileIntensity = ImageAquisitionType_ProfileIntensity, ZMap = ImageAquisitionType_ZMap,
        ZMapIntensity = ImageAquisitionType_ZMapIntensity,
        ZMapIntensityLaserLineThickness = ImageAquisitionType_ZMapIntensityLaserLineThickness,
        LiveImage = ImageAquisitionType_LiveImage, PointCloud = ImageAquisitionType_PointCloud);
ZQ_ENUM(EApiAcquisitionMode, SingleFrame = 0, Continuous = 1);
ZQ_ENUM(EApiMetaDataLevel, Off = ZQ_MetaDataLevel_Off, Basic = ZQ_MetaDataLevel_Basic,
        Version2 = ZQ_MetaDataLevel_Version2);
ZQ_ENUM(EApiOnOff, Off = 0, On = 1);
ZQ_ENUM(EApiBinningMode, Off = BinningMode_Off, x2 = BinningMode_X2);
ZQ_ENUM(EApiMultipleExposureMergeModeType, Merge = MultipleExposureMergeModeType_Merge,
        NoMerge = MultipleExposureMergeModeType_No_Merge,
        NoMergeWithPrune = MultipleExposureMergeModeType_No_Merge_With_Prune,
        HighAccuracyPointSelector = MultipleExposureMergeModeType_HighAccuracy_Point_Selector,
        HighAccuracyProfileSelector = MultipleExposureMergeModeType_HighAccuracy_Profile_Selector);
ZQ_ENUM(EApiMultiExposureMergeModeOptimalValueType,
        LaserLineThickness = MultiExposureMergeModeOptimalValueType_LaserLineThickness,
        Intensity = MultiExposureMergeModeOptimalValueType_Intensity);
// "Continous" is the word of existing files and of the C interface.
ZQ_ENUM(EApiLaserMode, Pulsed = LaserMode_PulsedMode, Continous = LaserMode_ContinousMode);
ZQ_ENUM(EApiStartTriggerSource, None = StartTriggerSource_None, Input0 = StartTriggerSource_Input0,
        Input1 = StartTriggerSource_Input1, Input2 = StartTriggerSource_Input2,
        Input3 = StartTriggerSource_Input3);
ZQ_ENUM(EApiTriggerEdgeMode, FallingOrReverse = TriggerEdgeMode_FallingEdge,
        RisingOrForward = TriggerEdgeMode_RisingEdge, Both = TriggerEdgeMode_Both);
ZQ_ENUM(EApiDataTriggerMode, FreeRunning = DataTriggerMode_FreeRunning,
        Internal = DataTriggerMode_Internal, External = DataTriggerMode_External);
ZQ_ENUM(EApiDataTriggerSource, Input1 = DataTriggerSource_Input1, Input2 = DataTriggerSource_Input2,
        Combined = DataTriggerSource_Combined, QuadEncoder = DataTriggerSource_QuadEncoder);
// Also the device's "LineSource" entries; "Tripple" is the device's spelling.
ZQ_ENUM(EApiInternalSignal, StaticLow = InternalSignal::StaticLow,
        StaticHigh = InternalSignal::StaticHigh, ExposureActive = InternalSignal::ExposureActive,
        ExposureFeedback = InternalSignal::ExposureFeedback,
        ExposureInclusiveLaserWarmup = InternalSignal::ExposureInclusiveLaserWarmup,
        ProfileInProgress = InternalSignal::ProfileInProgress,
        SequenceInProgress = InternalSignal::SequenceInProgress,
        InternalFreq = InternalSignal::InternalFreq,
        ExternalInputSignal = InternalSignal::ExternalInputSignal,
        DualSlope = InternalSignal::DualSlope, DualSlopeInv = InternalSignal::DualSlopeInv,
        DualSlopePulse = InternalSignal::DualSlopePulse,
        TrippleSlope = InternalSignal::TrippleSlope,
        TrippleSlopeInv = InternalSignal::TrippleSlopeInv,
        TrippleSlopePulse = InternalSignal::TrippleSlopePulse,
        PLCSequenceReady = InternalSignal::PLCSequenceReady,
        PLCSequenceBusy = InternalSignal::PLCSequenceBusy,
        PLCDatatriggerReady = InternalSignal::PLCDatatriggerReady,
        PLCDatatriggerBusy = InternalSignal::PLCDatatriggerBusy,
        DifferentialTrigger = InternalSignal::DifferentialTrigger,
        On1stExposure = InternalSignal::OnFirstExposure);
ZQ_ENUM(EApiPrecidoMode, Default = 0, Metrology = 1);
ZQ_ENUM(EApiDataGeneration3DModeType, Default = DataGeneration3DMode_Default,
        TopEdgeOfLaserLine = DataGeneration3DMode_TopEdgeOfLaserLine,
        BottomEdgeOfLaserLine = DataGeneration3DMode_BottomEdgeOfLaserLine);
ZQ_ENUM(EApiClarivoAlgorithmType, Unknown = ClarivoAlgorithm_Unknown,
        SingleProfileAccuracy = ClarivoAlgorithm_SingleProfileAccuracy,
        MultiProfileAccuracy = ClarivoAlgorithm_MultiProfileAccuracy);

// With entry tables, but no property uses them.
ZQ_ENUM(EApiOutputChannel, OutputChannel1 = DigitalOutput_Channel1,
        OutputChannel2 = DigitalOutput_Channel2);
ZQ_ENUM(EApiReflectionFilterMode, BiggestIntensity = 0, SmallestIntensity = 1, BiggestCOG = 2,
        SmallestCOG = 3);

// Enumerations of sensor features, named as the device description names its entries.
ZQ_ENUM(EComponentSelector, Live2D = 1, rawPIL = 2, rawpCOG = 3);
ZQ_ENUM(EDarklevelMode, Manual = 0, Dynamic = 1);
ZQ_ENUM(EApiTriggerSelector, AcquisitionStart = 0, AcquisitionEnd = 1, SequenceStart = 2,
        SequenceEnd = 3, ExposureStart = 4);
ZQ_ENUM(EApiTriggerSource, Software = 0, ExternalInputs = 1, QuadEncoder = 2, InternalFrequency = 3,
        InternalFreerun = 4);
ZQ_ENUM(ETriggerExternInputSelector, IN1 = 0, IN2 = 1, IN3 = 2, IN4 = 3);
ZQ_ENUM(ETriggerActivation, RisingEdge = 0, FallingEdge = 1, AnyEdge = 2);
ZQ_ENUM(EEncoderOutputMode, PositionUp = 0, PositionDown = 1, Motion = 2);
ZQ_ENUM(ELaserSafetyMode, None = LaserSafetyMode_None, Software = LaserSafetyMode_Software,
        Hardware = LaserSafetyMode_Hardware);
ZQ_ENUM(ELaserInternalMode, Off = 0, On = 1, OnDuringExposure1 = 2, OnDuringExposure2 = 3);
// "RegionMode"; the ROI component names it as its nested ERegionMode.
ZQ_ENUM(ERegionMode, Off = 0, On = 1);
ZQ_ENUM(EHorizontalSubsampling, Off = 0, x2 = 1);
ZQ_ENUM(EVerticalSubsampling, Off = 0, x2 = 1);

// Flags of an image acquisition type (0 for a value outside the types).
unsigned int convertImageAcquisitionTypeToFlags(int type);

}  // namespace zq
