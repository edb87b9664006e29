// CReversalValueDialog (dialog 387, "翻转数值"): writes a series' stored values reversed around a
// chosen value ("最大值") for a range of images and starts the 3D workstation on the result.
// "统计" fills the edits from the series (its value range and the whole image range);
// "创建3D并启动" writes "<TempSavePath>revValue<k>.vol/.ini" (k counts the volumes of this run from
// 1) and starts Program3D64 with the launch keyword and the description.
//
// The workstation is started only for a volume that was written whole and holds at least one
// image: an empty or inverted range, or a failed write, starts nothing (the user is told).
// The range is read as signed integers, so "-1" is never a huge unsigned index.
//
// Modal, UI thread only. The series is borrowed and may be null (then both buttons do nothing).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/dialog.h"
#include "workbench/shell/program_launches.h"

namespace vx {

class FileEntity;

// Told when the range holds no image of the series.
inline constexpr char kReversalEmptyRangeText[] = "处理范围内没有图像";
inline constexpr char kReversalWriteFailedText[] = "翻转数据写入失败";

class CReversalValueDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 387;
  static constexpr int kReversalValue = 1235;
  static constexpr int kLowerBound = 1236;
  static constexpr int kStatistics = 1233;
  static constexpr int kFirstIndex = 1239;
  static constexpr int kLastIndex = 1240;
  static constexpr int kCreate = 1237;

  explicit CReversalValueDialog(QWidget* parent = nullptr);

  void SetSeries(FileEntity* series) { series_ = series; }
  // The program folder, the starter and the message of the launch (tests replace them).
  void SetLaunchContext(LaunchContext context) { launch_ = std::move(context); }

  void OnStatistics();
  // Results: 1 started, 0 nothing to do (no series), -1 program missing, -2 empty range,
  // -3 write failed, -4 program did not start.
  int OnCreate3D();
  // The base path of the last volume written ("" before the first).
  const std::string& LastBasePath() const { return lastBase_; }
  // The run counter's next value (tests).
  static int NextVolumeNumber();

 protected:
  void OnCommand(int id, int code) override;

 private:
  FileEntity* series_ = nullptr;
  LaunchContext launch_;
  std::string lastBase_;
};

}  // namespace vx
