#include "workstation/shell/series_corner_texts.h"

#include "platform/text.h"
#include "workstation/render/volume_data.h"

namespace vx::tridex {

std::array<CornerTextSpec, kSeriesCornerTextCount> BuildSeriesCornerTexts(
    const DicomInfoRecord& info, const TextMeasure& measure) {
  std::array<CornerTextSpec, kSeriesCornerTextCount> specs;
  const bool acquisitionKvMa =
      platform::EqualsNoCase(info.Modality, "ct") || platform::EqualsNoCase(info.Modality, "xa");
  specs[0].text = "Se:" + info.SeriesNumber;
  specs[1].text = "T:" + info.SliceThickness + "mm";
  specs[2].text = info.PatientName;
  specs[3].text = info.PatientBirthday + " " + info.PatientSex;
  specs[4].text = info.InstitutionName;
  specs[5].text = info.SeriesDescription;
  specs[6].text = info.StudyDate + " " + info.StudyTime;
  specs[7].text =
      acquisitionKvMa ? "Kv:" + info.KV + " Ma:" + info.Ma : "TR:" + info.TR + " TE:" + info.TE;
  specs[0].placement = "4|-16";
  specs[1].placement = "4|18";
  // The right-hand texts end 4 pixels inside the right edge.
  const int rows[kSeriesCornerTextCount] = {0, 0, -4, -18, -30, -44, 32, 18};
  for (int i = 2; i < kSeriesCornerTextCount; ++i) {
    const int width = measure ? measure(specs[std::size_t(i)].text) : 0;
    specs[std::size_t(i)].placement = std::to_string(-(width + 4)) + "|" + std::to_string(rows[i]);
  }
  return specs;
}

}  // namespace vx::tridex
