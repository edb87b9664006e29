// The main window's query bar for the remote archive: four labelled edits (patient ID, name,
// study type, study date), the ".." buttons beside the study type and the date, and "查询".
// Its sixteen controls belong to the main window's dialog (102) and are hidden there; with a
// remote-archive profile (remote mode 1) the window's initialisation moves them as one block
// over the place of the hidden "远程DICOM" and "上传文件" buttons and shows them
// (CvxSlicoraDlg::PlaceQueryBar, query_bar.cpp, which also holds the bar's commands).
#pragma once

#include <array>
#include <cstddef>

#include "platform/gui/dialog.h"

namespace vx {

struct QueryBarIds {
  static constexpr int kFrame = 1194;
  static constexpr int kIdLabel = 1190;
  static constexpr int kIdEdit = 1102;
  static constexpr int kIdFrame = 1195;
  static constexpr int kNameLabel = 1191;
  static constexpr int kNameEdit = 1103;
  static constexpr int kNameFrame = 1196;
  static constexpr int kTypeLabel = 1192;
  static constexpr int kTypeEdit = 1107;
  static constexpr int kTypeFrame = 1197;
  static constexpr int kTypeList = 1187;  // ".." : the study-type list
  static constexpr int kDateLabel = 1193;
  static constexpr int kDateEdit = 1108;
  static constexpr int kDateFrame = 1198;
  static constexpr int kToday = 1189;  // ".." : today's date into the date edit
  static constexpr int kQuery = 1188;  // "查询"
};

// The bar's controls in dialog units, at the place of button 1029 (572, 84), all hidden. Frames
// come before the edits they outline (Qt stacks later controls above earlier ones).
inline constexpr std::uint32_t kQueryBarLabel =
    platform::CtlStyle::Right | platform::CtlStyle::VCenter | platform::CtlStyle::Hidden;
inline constexpr std::uint32_t kQueryBarEdit =
    platform::CtlStyle::AutoHScroll | platform::CtlStyle::TabStop | platform::CtlStyle::Hidden;
inline constexpr std::uint32_t kQueryBarFrameStyle =
    platform::CtlStyle::Border | platform::CtlStyle::Hidden;
inline constexpr std::uint32_t kQueryBarButton =
    platform::CtlStyle::TabStop | platform::CtlStyle::Hidden;

inline constexpr std::array<platform::ControlSpec, 16> kQueryBarControls = {{
    {QueryBarIds::kFrame, platform::ControlKind::Picture, nullptr, 572, 84, 85, 112,
     kQueryBarFrameStyle},
    {QueryBarIds::kIdLabel, platform::ControlKind::Static, "ID", 573, 90, 17, 12, kQueryBarLabel},
    {QueryBarIds::kIdFrame, platform::ControlKind::Picture, nullptr, 592, 89, 60, 14,
     kQueryBarFrameStyle},
    {QueryBarIds::kIdEdit, platform::ControlKind::Edit, nullptr, 594, 91, 56, 10, kQueryBarEdit},
    {QueryBarIds::kNameLabel, platform::ControlKind::Static, "姓名", 573, 108, 17, 12,
     kQueryBarLabel},
    {QueryBarIds::kNameFrame, platform::ControlKind::Picture, nullptr, 592, 107, 60, 14,
     kQueryBarFrameStyle},
    {QueryBarIds::kNameEdit, platform::ControlKind::Edit, nullptr, 594, 109, 56, 10, kQueryBarEdit},
    {QueryBarIds::kTypeLabel, platform::ControlKind::Static, "检查", 573, 126, 17, 12,
     kQueryBarLabel},
    {QueryBarIds::kTypeFrame, platform::ControlKind::Picture, nullptr, 592, 125, 44, 14,
     kQueryBarFrameStyle},
    {QueryBarIds::kTypeEdit, platform::ControlKind::Edit, nullptr, 594, 127, 40, 10, kQueryBarEdit},
    {QueryBarIds::kTypeList, platform::ControlKind::PushButton, "..", 638, 125, 14, 14,
     kQueryBarButton},
    {QueryBarIds::kDateLabel, platform::ControlKind::Static, "日期", 573, 144, 17, 12,
     kQueryBarLabel},
    {QueryBarIds::kDateFrame, platform::ControlKind::Picture, nullptr, 592, 143, 44, 14,
     kQueryBarFrameStyle},
    {QueryBarIds::kDateEdit, platform::ControlKind::Edit, nullptr, 594, 145, 40, 10, kQueryBarEdit},
    {QueryBarIds::kToday, platform::ControlKind::PushButton, "..", 638, 143, 14, 14,
     kQueryBarButton},
    {QueryBarIds::kQuery, platform::ControlKind::PushButton, "查询", 576, 165, 76, 24,
     kQueryBarButton},
}};

// A control table followed by the query bar's controls, for the main window's dialog template.
template <std::size_t N>
constexpr std::array<platform::ControlSpec, N + kQueryBarControls.size()> WithQueryBar(
    const platform::ControlSpec (&controls)[N]) {
  std::array<platform::ControlSpec, N + kQueryBarControls.size()> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = controls[i];
  for (std::size_t i = 0; i < kQueryBarControls.size(); ++i) all[N + i] = kQueryBarControls[i];
  return all;
}

}  // namespace vx
