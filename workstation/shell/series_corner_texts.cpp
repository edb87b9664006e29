/*
 * Fills the eight corner texts from one series record, then derives the right-hand placements from
 * the measured widths, so the texts must be final before the placement loop runs.
 */
#include "workstation/shell/series_corner_texts.h"

#include "platform/text.h"
#include "workstation/render/volume_data.h"

namespace vx::tridex {

std::array<CornerTextEntry, kSeriesCornerTextCount> BuildSeriesCornerTexts(
    const DicomInfoRecord& info, const TextMeasure& measure) {
  std::array<CornerTextEntry, kSeriesCornerTextCount> entries;
  // Case is ignored, so "CT" and "ct" both give the Kv/Ma text; other modalities, an empty one
  // included, give TR/TE.
  const bool acquisitionKvMa =
      platform::EqualsNoCase(info.Modality, "ct") || platform::EqualsNoCase(info.Modality, "xa");
  entries[0].text = "Se:" + info.SeriesNumber;
  entries[1].text = "T:" + info.SliceThickness + "mm";
  entries[2].text = info.PatientName;
  entries[3].text = info.PatientBirthday + " " + info.PatientSex;
  entries[4].text = info.InstitutionName;
  entries[5].text = info.SeriesDescription;
  entries[6].text = info.StudyDate + " " + info.StudyTime;
  entries[7].text =
      acquisitionKvMa ? "Kv:" + info.KV + " Ma:" + info.Ma : "TR:" + info.TR + " TE:" + info.TE;
  entries[0].placement = "4|-16";
  entries[1].placement = "4|18";
  // The right-hand texts end 4 pixels inside the right edge.
  const int rows[kSeriesCornerTextCount] = {0, 0, -4, -18, -30, -44, 32, 18};
  for (int i = 2; i < kSeriesCornerTextCount; ++i) {
    // A text 96 pixels wide in entry 2 gets "-100|-4". An empty measure counts as width 0, which
    // leaves x at -4 whatever the text's length.
    const int width = measure ? measure(entries[std::size_t(i)].text) : 0;
    entries[std::size_t(i)].placement =
        std::to_string(-(width + 4)) + "|" + std::to_string(rows[i]);
  }
  return entries;
}

}  // namespace vx::tridex
