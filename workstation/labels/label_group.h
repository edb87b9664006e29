// LabelGroup: joins other labels by id and draws one measurement between them in the GL pass:
// the angle between two lines (mode 1, "%0.0f°|%0.0f°") or the distance between two points
// (mode 2, "长度 %.0fmm"). It has no geometry of its own; the host builds it by commands.
//
// Contract: as LabelBase. Members are held by id (ids are unique among the manager's labels);
// a member that is gone is skipped at each drawing.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/label_base.h"

namespace vx::tridex {

inline constexpr int kLabelTypeGroup = 37;

class LabelGroup : public LabelBase {
 public:
  explicit LabelGroup(LabelManager* manager);

  void DrawGl(WindowInterface* window) override;
  int AddMember(int id) override;
  int RemoveMember(int id) override;
  int RemoveMemberAt(int index) override;
  int ClearMembers() override;
  void SetGroupMode(int mode) override { groupMode_ = mode; }

  const GrowArray<std::int32_t>& Members() const { return memberIds_; }
  int GroupMode() const { return groupMode_; }
  // The text of the latest GL drawing; empty when it drew nothing.
  const std::string& LastText() const { return lastText_; }

 private:
  GrowArray<std::int32_t> memberIds_;
  std::int32_t groupMode_ = 0;
  std::string lastText_;
};

}  // namespace vx::tridex
