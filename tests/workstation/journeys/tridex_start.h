// The start every journey through the workstation shares: the demo study written, the product
// mode and any further [Voxamo] settings written into the program folder's shared INI, the
// workbench started on the study, its CT series chosen and "高级应用" clicked.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {

class TridexJourney : public JourneyTest {
 protected:
  // The CT series of the demo study: slices and pixels per row and column.
  static constexpr int kSlices = 96;
  static constexpr int kSize = 192;
  // The demo study's patient, as the workstation names it in its title once the volume shows.
  static constexpr char kPatient[] = "王^小明";

  std::optional<Desktop::Window> OpenTridex(
      int mode, const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    study_ = MakeDemoStudy(suite(), kSlices, kSize);
    if (!study_) return std::nullopt;
    if (!SetProductMode(suite(), mode)) {
      ADD_FAILURE() << "could not write the product mode";
      return std::nullopt;
    }
    for (const auto& [key, value] : settings)
      if (!Suite::WriteIni(suite().SharedIni(), "Voxamo", key, value)) {
        ADD_FAILURE() << "could not write " << key;
        return std::nullopt;
      }
    workbench_ = StartWorkbench(desktop(), suite(), study_->exchangeFile);
    if (!workbench_ || !ChooseFirstSeries(desktop(), *workbench_)) return std::nullopt;
    std::optional<Desktop::Window> tridex = OpenWorkstation(desktop(), *workbench_);
    if (!tridex) return std::nullopt;
    // Loaded and shown: the title names the patient.
    desktop().WaitUntil(
        [&] {
          tridex = desktop().Refresh(tridex->id);
          return tridex && tridex->title.find(kPatient) != std::string::npos;
        },
        std::chrono::seconds(60));
    if (!tridex || tridex->title.find(kPatient) == std::string::npos) {
      ADD_FAILURE() << "the workstation never showed the series";
      return std::nullopt;
    }
    // The pointer away from the panel, so that no button shows its hover picture.
    desktop().Move(tridex->x + 4, tridex->y + tridex->height - 4);
    desktop().Settle();
    return desktop().Refresh(tridex->id);
  }

  // The first CT file of the study.
  std::string FirstCtFile() const { return study_ ? study_->folder + "CT/IM0001.dcm" : ""; }

  std::optional<DemoStudy> study_;
  std::optional<Workbench> workbench_;
};

}  // namespace vx::test::journey
