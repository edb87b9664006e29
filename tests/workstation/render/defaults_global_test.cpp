#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "shared/presets.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex {
namespace {

TEST(DefaultsGlobal, InitialValues) {
  EXPECT_EQ(GlTextFontFace, "");
  EXPECT_EQ(GlTextFontHeight, -1);
  // Drive-root defaults live in the user's data folder.
  EXPECT_EQ(AutoSavePath, platform::UserDataSubfolder("AutoSavePath"));
  EXPECT_EQ(UploadPath, platform::UserDataSubfolder("vxUpload"));
  EXPECT_EQ(ProgramBmpToJpg, "daZoduDed");
  EXPECT_NE(ProductTitle.find("vxTridex"), std::string::npos);
  for (const auto& name : IndexNameTable) EXPECT_TRUE(name.empty());
  EXPECT_EQ(LabelEditPlaceholder, "[ 右击编辑 ]");
  EXPECT_EQ(LabelMeasurePlaceholder, "[ 点击测量 ]");
  EXPECT_EQ(SharedMemoryName, "");
  EXPECT_EQ(vx::WLPresetTable().count, 0);
}

TEST(DefaultsGlobal, ViewNamesByTypeOrientationAndMode) {
  struct Case {
    int type, orientation;
    bool mip;
    const char* name;
  };
  const Case cases[] = {
      {1, 1, false, "Transverse"}, {1, 2, false, "Coronal"}, {1, 3, false, "Sagittal"},
      {1, 4, false, "Oblique"},    {1, 0, false, "keep"},    {1, 5, true, "keep"},
      {2, 0, false, "VolumeRender"}, {2, 0, true, "MIP"},   {16, 0, true, "MIP"},
      {16, 0, false, "VolumeRender"}, {4, 0, false, "CPR"}, {1024, 0, false, "CPR"},
      {8, 0, false, "Virtual Endoscopy"}, {32, 0, false, "SSD"}, {64, 0, false, "Multi-VR"},
      {512, 0, false, "Batch"},    {2048, 0, false, "Cast-CPR"}, {4096, 0, false, "Undefined"},
      {128, 0, false, "Undefined"}, {0, 0, false, "Undefined"},
  };
  for (const auto& c : cases) {
    std::string name = "keep";
    GetViewNameFor(c.type, c.orientation, c.mip, name);
    EXPECT_EQ(name, c.name) << c.type << " " << c.orientation;
  }
  EXPECT_EQ(ViewTypeNames.front(), "Undefined");
  EXPECT_EQ(ViewTypeNames.back(), "Cast-CPR");
}

}  // namespace
}  // namespace vx::tridex
