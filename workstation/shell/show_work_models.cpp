// The render host's side of the placed models: the model library is loaded from the program
// folder's "vxMDB" the first time it is needed, the GL pass draws into the model targets that
// RenderModelsPass binds, and the GDI pass draws frames and outlines.
#include <GL/glew.h>

#include "platform/draw/drawdc.h"
#include "platform/process.h"
#include "workstation/gpu/view_core.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex {

namespace {

constexpr platform::COLORREF kOutlineColour = 0xFFFF00;  // 0x00BBGGRR: cyan

class ShowWorkModelHost : public ModelHost {
 public:
  explicit ShowWorkModelHost(ShowWork& work) : work_(work) {}
  void SetModelDrawUniforms(const float* mvp, const float* mv, const float* lightDir) override {
    work_.SetModelDrawUniforms(mvp, mv, lightDir);
  }
  std::uint32_t ModelProgram() const override {
    vxViewCoreInterface* core = work_.GetRenderCore();
    return core != nullptr ? core->GetProgram(8) : 0;
  }
  Point3 GetCrossPoint() const override { return work_.GetCrossPoint(); }
  void InvalidateShownViews() override { work_.Windows().InvalidateAll(); }
  void SetModelPass(bool on) override { work_.SetModelPass(on); }

 private:
  ShowWork& work_;
};

}  // namespace

ModelManager& ShowWork::Models() {
  if (!models_) {
    modelHost_ = std::make_unique<ShowWorkModelHost>(*this);
    models_ = std::make_unique<ModelManager>(modelHost_.get());
    models_->LoadModelLibrary(platform::ProgramFolder());
  }
  return *models_;
}

void ShowWork::DrawModelsGl(WindowInterface* view) {
  if (models_) models_->DrawModelsGl(view);
}

void ShowWork::DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc) {
  if (!models_) return;
  // The cut outlines take the pen selected here: cyan stands out on grey slices and on the
  // labels' colours.
  const platform::Pen previous = dc.SelectPen({platform::PenStyle::Solid, 1, kOutlineColour});
  models_->DrawModelsGdi(view, dc);
  dc.SelectPen(previous);
}

}  // namespace vx::tridex
