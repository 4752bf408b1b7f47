// Product-model parameters: the tag mapping, skipped tags, the failures of a load, and the rules
// that pick between the two resolution versions.

#include "api_manager/sensor/zq_product_model_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_status.h"

namespace zq {
namespace {

// A complete model with every value valid, as a sensor serves it.
const char* const sSensorModel = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Korvane_Product_Parameter>
  <parameter_version>2.1</parameter_version>
  <device_parameter_v1>
    <part_number>ORVO-2048-100</part_number>
    <part_number_revision>3</part_number_revision>
  </device_parameter_v1>
  <turbano_v1>
    <vertical_subsampling>true</vertical_subsampling>
    <lateral_subsampling>false</lateral_subsampling>
  </turbano_v1>
  <optic_parameter_v1>
    <live_horizontal_flip>1</live_horizontal_flip>
    <live_vertical_flip>0</live_vertical_flip>
    <profile_horizontal_flip>true</profile_horizontal_flip>
    <profile_vertical_flip>false</profile_vertical_flip>
  </optic_parameter_v1>
  <meta_data_v1>
    <data>2026-01-01</data>
    <model_name>ORVO 100</model_name>
    <series_name>ORVO</series_name>
    <laser_class>2M</laser_class>
    <v_res_oversampling>16</v_res_oversampling>
  </meta_data_v1>
  <optic_resolution_parameter_v1>
    <y_res>0.05</y_res>
    <z_res>0.01</z_res>
    <y_res_lower>0.04</y_res_lower>
    <y_res_upper>0.06</y_res_upper>
    <z_res_lower>0.008</z_res_lower>
    <z_res_upper>0.012</z_res_upper>
    <measurement_range>100</measurement_range>
  </optic_resolution_parameter_v1>
  <optic_resolution_parameter_v2>
    <y_res>0.02</y_res>
    <z_res>0</z_res>
    <measurement_range>0</measurement_range>
    <standoff>150.5</standoff>
    <field_of_view>80</field_of_view>
  </optic_resolution_parameter_v2>
  <image_parameter_v1 kind="ignored">
    <min_width>64</min_width>
    <max_width>2048</max_width>
    <min_height>8</min_height>
    <max_height>1024</max_height>
    <step_x>16</step_x>
    <step_y>4</step_y>
    <min_x>0</min_x>
    <min_y>0</min_y>
    <lut_width>2048</lut_width>
    <lut_height>1024</lut_height>
  </image_parameter_v1>
</Korvane_Product_Parameter>
)xml";

// Result of one load. It owns the model, which stays null after a failed load, and lists the tags
// the loader passed over.
struct SLoaded {
  int mStatus = 0;
  std::unique_ptr<const CProductModelParameters> mModel;
  std::vector<std::string> mSkipped;
};

// Runs the loader over the text in memory. The stream exists only during this call, while the
// returned model is read afterwards.
SLoaded load(const std::string& xml) {
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(xml.data()),
                       static_cast<unsigned>(xml.size()));
  SLoaded loaded;
  // Starts as null, so a load that hands out nothing leaves mModel empty.
  const CProductModelParameters* model = nullptr;
  loaded.mStatus = CProductModelParameters::loadFromXml(&stream, model, &loaded.mSkipped);
  // The loader hands over ownership through the raw pointer; from here the unique_ptr deletes the
  // model.
  loaded.mModel.reset(model);
  return loaded;
}

TEST(ProductModelParametersTest, SensorModelReadsWholeWithoutWarning) {
  const SLoaded loaded = load(sSensorModel);
  ASSERT_EQ(loaded.mStatus, StatusOk);
  ASSERT_NE(loaded.mModel, nullptr);
  // The kind attribute on image_parameter_v1 is not reported either: the list holds element tags.
  EXPECT_TRUE(loaded.mSkipped.empty());
  const CProductModelParameters& model = *loaded.mModel;
  EXPECT_EQ(model.mParameterVersion, "2.1");
  EXPECT_EQ(model.mDeviceParameterV1.mPartNumber, "ORVO-2048-100");
  EXPECT_EQ(model.mDeviceParameterV1.mPartNumberRevision, 3u);
  EXPECT_TRUE(model.mTurbanoV1.mVerticalSubsampling);
  EXPECT_FALSE(model.mTurbanoV1.mLateralSubsampling);
  EXPECT_TRUE(model.mOpticParameterV1.mLiveHorizontalFlip);
  EXPECT_FALSE(model.mOpticParameterV1.mLiveVerticalFlip);
  EXPECT_TRUE(model.mOpticParameterV1.mProfileHorizontalFlip);
  EXPECT_EQ(model.mMetaDataV1.mLaserClass, "2M");
  EXPECT_EQ(model.mMetaDataV1.mVResOversampling, 16u);
  // Exact comparison works because the text and the literal are the same decimal number and must
  // give the same double.
  EXPECT_EQ(model.mOpticResolutionParameterV1.mZResUpper, 0.012);
  EXPECT_EQ(model.mOpticResolutionParameterV2.mStandoff, 150.5);
  EXPECT_EQ(model.mImageParameterV1.mStepX, 16u);
  EXPECT_EQ(model.mImageParameterV1.mLutHeight, 1024u);

  // V2 where it has a value, V1 otherwise.
  float lateral = 0, vertical = 0;
  // The choice is made per value, not per version: y_res is 0.02 in V2 and wins over 0.05, while
  // z_res is 0 in V2, which counts as no value, so 0.01 comes from V1.
  model.getDefaultZmapResolution(lateral, vertical);
  EXPECT_FLOAT_EQ(lateral, 0.02f);
  EXPECT_FLOAT_EQ(vertical, 0.01f);
  double range = 0;
  // The same rule applies to the range: 0 in V2 gives way to 100 in V1.
  EXPECT_EQ(model.getMeasurementRange(range), StatusOk);
  EXPECT_EQ(range, 100.0);
}

TEST(ProductModelParametersTest, TagSpellingsMapToTheSameMember) {
  // An optional m_ prefix, underscores and the case of the first letter make no difference; each
  // spelling ends up at mPartNumber.
  for (const char* tag : {"m_part_number", "part_number", "PartNumber", "partNumber"}) {
    const std::string xml = std::string("<Korvane_Product_Parameter><device_parameter_v1><") + tag +
                            ">X1</" + tag + "></device_parameter_v1></Korvane_Product_Parameter>";
    const SLoaded loaded = load(xml);
    ASSERT_EQ(loaded.mStatus, StatusOk) << tag;
    EXPECT_EQ(loaded.mModel->mDeviceParameterV1.mPartNumber, "X1") << tag;
    EXPECT_TRUE(loaded.mSkipped.empty()) << tag;
  }
  char name[CProductModelParameters::CTagObjectMapper::sMemberNameCapacity];
  // An m without an underscore is no prefix but an ordinary first letter. It is capitalised and
  // gets its own m in front, so the tag mPartNumber matches no member.
  CProductModelParameters::CTagObjectMapper::toMemberName("mPartNumber", name);
  EXPECT_STREQ(name, "mMPartNumber");
  // Underscores go and the letter after each is capitalised, so the version suffix _v1 becomes V1.
  CProductModelParameters::CTagObjectMapper::toMemberName("device_parameter_v1", name);
  EXPECT_STREQ(name, "mDeviceParameterV1");
  // A tag longer than the buffer is cut to 255 characters plus the terminator, and the call still
  // returns a usable string.
  const std::string longTag(400, 'a');
  CProductModelParameters::CTagObjectMapper::toMemberName(longTag.c_str(), name);
  EXPECT_EQ(std::string(name).size(), 255u);
}

// A skipped element is listed once by its outermost tag: wavelength, mode and a do not appear.
// Skipping works at both levels, below the root and inside a known group, and reading goes on with
// the next sibling.
TEST(ProductModelParametersTest, UnknownTagsAreSkippedWithTheirContent) {
  const SLoaded loaded = load(R"xml(<Korvane_Product_Parameter>
  <laser_parameter_v3><wavelength>405</wavelength><mode><a>1</a></mode></laser_parameter_v3>
  <device_parameter_v1><mPartNumber>lost</mPartNumber><part_number>kept</part_number>
  </device_parameter_v1>
  <future_flag>1</future_flag>
</Korvane_Product_Parameter>)xml");
  ASSERT_EQ(loaded.mStatus, StatusOk);
  // The skipped mPartNumber stands first, so its text must not reach the member that part_number
  // fills.
  EXPECT_EQ(loaded.mModel->mDeviceParameterV1.mPartNumber, "kept");
  // The names are the tags as written in the document, in document order.
  EXPECT_EQ(loaded.mSkipped,
            (std::vector<std::string>{"laser_parameter_v3", "mPartNumber", "future_flag"}));
}

TEST(ProductModelParametersTest, LoadFailuresGiveNoModel) {
  // An mStatus of -1 stands for some negative status, used where the test does not fix the exact
  // code, as for the truncated document. The first two cases show that the root name decides the
  // class and that its case matters, unlike the first letter of a member tag.
  struct SCase {
    const char* mXml;
    int mStatus;
  } cases[] = {
      {"<korvane_product_parameter/>", StatusClassNotRegistered},
      {"<Other><part_number>1</part_number></Other>", StatusClassNotRegistered},
      // A value element holds no elements.
      {"<Korvane_Product_Parameter><device_parameter_v1><part_number><x>1</x></part_number>"
       "</device_parameter_v1></Korvane_Product_Parameter>",
       StatusUnknownError},
      {"<Korvane_Product_Parameter><device_parameter_v1>", -1},
  };
  for (const SCase& c : cases) {
    const SLoaded loaded = load(c.mXml);
    if (c.mStatus == -1) {
      EXPECT_LT(loaded.mStatus, 0) << c.mXml;
    } else {
      EXPECT_EQ(loaded.mStatus, c.mStatus) << c.mXml;
    }
    // A failure part-way through must not hand out a half-filled model.
    EXPECT_EQ(loaded.mModel, nullptr) << c.mXml;
  }
  // A marker address that is never dereferenced. It shows that the call sets the output to null
  // even when it rejects the stream at once. The list of skipped tags is left out here, as it is
  // optional.
  const CProductModelParameters* model = reinterpret_cast<const CProductModelParameters*>(1);
  EXPECT_EQ(CProductModelParameters::loadFromXml(nullptr, model), StatusInvalidArgument);
  EXPECT_EQ(model, nullptr);
}

TEST(ProductModelParametersTest, EmptyModelHasNoRangeAndNoResolution) {
  // A root without children is a valid load; what is missing shows only when a value is asked for.
  const SLoaded loaded = load("<Korvane_Product_Parameter/>");
  ASSERT_EQ(loaded.mStatus, StatusOk);
  double range = 1;
  // Without a range in either version the call reports an error, whereas the resolution below has
  // no status and answers with zeros.
  EXPECT_EQ(loaded.mModel->getMeasurementRange(range), StatusUnknownError);
  // Starting at 1 makes the zeros below proof that the call wrote both values.
  float lateral = 1, vertical = 1;
  loaded.mModel->getDefaultZmapResolution(lateral, vertical);
  EXPECT_EQ(lateral, 0.0f);
  EXPECT_EQ(vertical, 0.0f);
  EXPECT_EQ(loaded.mModel->mImageParameterV1.mStepX, 0u);

  // V2 stands before V1 here, the reverse of the sensor model, so the fallback to 25 cannot depend
  // on the order of the elements.
  const SLoaded rangeOnlyV1 = load(
      "<Korvane_Product_Parameter><optic_resolution_parameter_v2><measurement_range>0"
      "</measurement_range></optic_resolution_parameter_v2><optic_resolution_parameter_v1>"
      "<measurement_range>25</measurement_range></optic_resolution_parameter_v1>"
      "</Korvane_Product_Parameter>");
  ASSERT_EQ(rangeOnlyV1.mStatus, StatusOk);
  EXPECT_EQ(rangeOnlyV1.mModel->getMeasurementRange(range), StatusOk);
  EXPECT_EQ(range, 25.0);
}

}  // namespace
}  // namespace zq
