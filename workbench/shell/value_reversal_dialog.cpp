/*
 * Turns the dialog's edits into a reversed volume on disk and hands it to the 3D program.
 * OnCommand routes the two buttons: one fills the edits from the series, the other reads them
 * back, checks program and range, exports, then launches. Each step of that second path returns
 * early with its own negative code, so nothing is written for a missing program and nothing is
 * launched after a failed export.
 */
#include "workbench/shell/value_reversal_dialog.h"

#include <cstdlib>

#include "platform/text.h"
#include "shared/launch.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CReversalValueDialog;

constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "最大值:", 10, 14, 40, 9, 0},
    {D::kReversalValue, ControlKind::Edit, nullptr, 54, 12, 60, 13, CtlStyle::AutoHScroll},
    {platform::IDC_STATIC, ControlKind::Static, "翻转下限:", 10, 34, 40, 9, 0},
    {D::kLowerBound, ControlKind::Edit, nullptr, 54, 32, 60, 13, CtlStyle::AutoHScroll},
    {D::kStatistics, ControlKind::PushButton, "统计", 126, 12, 56, 14, 0},
    {platform::IDC_STATIC, ControlKind::Static, "处理范围", 10, 58, 40, 9, 0},
    {D::kFirstIndex, ControlKind::Edit, nullptr, 54, 56, 50, 13, CtlStyle::AutoHScroll},
    {platform::IDC_STATIC, ControlKind::Static, "-", 108, 58, 6, 9, 0},
    {D::kLastIndex, ControlKind::Edit, nullptr, 116, 56, 50, 13, CtlStyle::AutoHScroll},
    {D::kCreate, ControlKind::PushButton, "创建3D并启动", 54, 84, 90, 16, 0},
};

constexpr platform::DialogSpec kSpec{
    "翻转数值",     192, 113,
    "MS Shell Dlg", 8,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

// Shared by all dialogs of the process, so a second dialog continues the numbering instead of
// reusing a file name.
int g_runCounter = 1;

// An empty or non-numeric edit reads as 0.
long long ReadInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Silent when the context has no ask handler; the caller still gets its result code.
void Tell(const LaunchContext& launch, const std::string& text) {
  if (launch.ask) launch.ask(text, "");
}

}  // namespace

CReversalValueDialog::CReversalValueDialog(QWidget* parent) : Dialog(kSpec, parent) {}

int CReversalValueDialog::NextVolumeNumber() { return g_runCounter; }

void CReversalValueDialog::OnStatistics() {
  if (series_ == nullptr) return;
  float range[2] = {0.0f, 0.0f};
  // Only a result of 1 fills the two value edits; otherwise they keep their text, while the index
  // edits below are set regardless.
  if (series_->GetValueRange(range) == 1) {
    SetItemText(kLowerBound, platform::Format("%.0f", range[0]));
    SetItemText(kReversalValue, platform::Format("%.0f", range[1]));
  }
  SetItemText(kFirstIndex, "0");
  // Indexes are zero-based and the last is inclusive: 10 images give "0" and "9".
  SetItemText(kLastIndex, platform::Format("%d", series_->GetImageCount() - 1));
}

int CReversalValueDialog::OnCreate3D() {
  if (series_ == nullptr) return 0;
  const WorkbenchSettings& s = Settings();
  const float lower = std::strtof(GetItemText(kLowerBound).c_str(), nullptr);
  const auto value = static_cast<float>(ReadInteger(GetItemText(kReversalValue)));
  // Indexes outside int32 are outside every series: clamp them rather than wrap.
  auto index = [this](int id) {
    const long long v = ReadInteger(GetItemText(id));
    // An entry of 5000000000 becomes 2147483647; a plain cast would wrap it to 705032704, which
    // could pass for a real index.
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  };
  const std::int32_t range[2] = {index(kFirstIndex), index(kLastIndex)};

  const std::string program = launch_.programFolder + s.Program3D64;
  if (!FileExists(program)) {
    Tell(launch_, platform::Format(kProgramMissingFormat, s.Program3D64.c_str()));
    return -1;
  }
  // Computed in 64 bits, since the extremes -2147483648 and 2147483647 give a count of 4294967296,
  // which int32 cannot hold.
  const std::int64_t count = std::int64_t{range[1]} - range[0] + 1;
  const std::int32_t images = series_->GetImageCount();
  // Trims the request to the series: with 10 images, -3 to 50 becomes 0 to 9, while 12 to 20
  // becomes 12 to 9 and is reported as empty. A series without images gives a last index of -1 and
  // ends the same way.
  const std::int64_t first = std::max<std::int64_t>(range[0], 0);
  const std::int64_t last = std::min<std::int64_t>(range[1], std::int64_t{images} - 1);
  if (count <= 0 || last < first) {
    Tell(launch_, kReversalEmptyRangeText);
    return -2;
  }
  // The number is used up here, before the export, so a failed write does not hand its name to the
  // next attempt.
  const std::string base =
      platform::Format("%srevValue%d", OwnTempFolder().c_str(), g_runCounter++);
  lastBase_ = base;
  const float values[2] = {lower, value};
  // Only indexes of the series: the volume and its ImageCount then hold the same frames.
  const std::int32_t inside[2] = {static_cast<std::int32_t>(first),
                                  static_cast<std::int32_t>(last)};
  const std::int32_t written = series_->ExportReversedVolume(base, values, inside);
  if (written <= 0) {
    Tell(launch_, kReversalWriteFailedText);
    return -3;
  }
  // Results up to 31 count as failure, the convention of WinExec. The exported files are not
  // removed here in that case.
  if (launch_.start(program, {kLaunchKeyword, base + ".ini"}, false) <= 31) {
    Tell(launch_, platform::Format(kProgramNotStartedFormat, s.Program3D64.c_str()));
    return -4;
  }
  return 1;
}

void CReversalValueDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return Dialog::OnCommand(id, code);
  if (id == kStatistics)
    OnStatistics();
  else if (id == kCreate)
    OnCreate3D();
  else
    Dialog::OnCommand(id, code);
}

}  // namespace vx
