// The programs the workbench starts and what it hands them: the 3D workstation for a series'
// volume or its region-marking volume (with the region-marking viewer Markloom beside it), the
// outside receive service, the outside uploader (and the upload of a series' files for it), and
// the launcher. Every start passes an argument list (platform::StartProgram): no shell, so a
// path with blanks or quotes arrives whole. Nobody waits for a started program.
//
//   program                     argv[1], argv[2], ...                            window
//   <folder>Program3D64         kLaunchKeyword, description (or marking one)     shown
//   <folder>Markloom            marking description                              shown
//   <folder>duVizivuzi/duVizivuzi  "voxamo|<AccpetFileSavePath>|<AETitle>|<AEPort>|<window>"
//                                                                                hidden
//   <folder>vxUpload/Dispatchly (none)                                           hidden
//   <folder>启动器               (none)                                           shown
//
// <folder> is the program folder the LaunchContext names. <window> is the workbench's window
// number (WorkbenchWindowTitle): here a window handle handed to another program is its
// published title, and the number names it.
//
// UI thread: the operations may ask the user (CMessageDialog, modal) or show a notice
// (vx::Notify). The series are used through their own locked operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vx {

class FileEntity;
struct WorkbenchSettings;

inline constexpr char kMarkloomProgram[] = "Markloom";
inline constexpr char kUploaderProgram[] = "vxUpload/Dispatchly";
// The uploader's window while it runs: then it is not started again.
inline constexpr char kUploaderWindowTitle[] = "图像发送_Voxamo";
// Final name of an uploaded file: the plain copy's path followed by this.
inline constexpr char kUploadFinalSuffix[] = "_f.dcm";
// Series with fewer images pause this long after each (milliseconds), so the bar is seen.
inline constexpr int kUploadSmallSeries = 20;
inline constexpr int kUploadSmallSeriesPauseMs = 10;
inline constexpr int kUploadEndPauseMs = 100;

// Texts for the user.
inline constexpr char kCannot3DText[] = "该序列无法进行三维处理";
inline constexpr char kNoSeriesChosenText[] = "请先选择一个序列";
inline constexpr char kProgramMissingFormat[] = "%s 未找到!";       // the Program3D64 setting
inline constexpr char kProgramNotStartedFormat[] = "%s 无法启动!";  // likewise
inline constexpr char kVolumeWriteFailedFormat[] = "三维数据写入失败，未启动 %s";
// Its second and third lines: the temporary folder and the reason.
inline constexpr char kVolumeWriteWhereFormat[] = "\n临时目录：%s\n原因：%s";
inline constexpr char kUnknownReasonText[] = "未知";
// The reason when the temporary folder was refused (%s: the folder on its path others may write).
inline constexpr char kTempFolderUnsafeReasonFormat[] = "%s 可被其他用户写入且未设置粘滞位";
inline constexpr char kStillDecodingText[] = "该序列的图像仍在解码中，请稍后再试";
// The second line of kCannot3DText for a colour series: the 3D workstation shows one value a
// voxel.
inline constexpr char kColourNot3DText[] = "三维工作站只能显示灰度图像，该序列为彩色图像";
// A file of the series whose pixel data holds less than its frame.
inline constexpr char kFrameShortFormat[] = "文件 %s 的像素数据不完整，该序列无法进行三维处理";
// Unsigned values the 3D workstation's signed volume cannot carry with the series' rescale.
inline constexpr char kValuesUnshowableText[] =
    "该序列的像素值超出三维工作站可显示的范围，无法进行三维处理";
inline constexpr char kNoUploaderText[] = "上传程序不存在";
inline constexpr char kNoUploadFolderText[] = "上传目录不存在";
// An upload that cannot take every file: the first line names the file and the reason, the
// second gives its whole path.
inline constexpr char kUploadNotStartedFormat[] = "上传未开始：%s（%s）";
inline constexpr char kUploadStoppedFormat[] = "上传已取消：%s（%s）";
inline constexpr char kUploadFileMissing[] = "文件不存在";
inline constexpr char kUploadFileDenied[] = "没有读取文件的权限";
inline constexpr char kUploadFileUnreadable[] = "文件无法读取";
inline constexpr char kUploadFileEmpty[] = "文件为空";
inline constexpr char kUploadCopyFailed[] = "文件无法复制到上传目录";

// What a launch needs from around it; tests stand in for each part.
struct LaunchContext {
  using Starter = std::function<int(const std::string& program,
                                    const std::vector<std::string>& args, bool hidden)>;
  // Two lines for the user with OK and Cancel; returns platform::IDOK or IDCANCEL.
  using Asker = std::function<int(const std::string& first, const std::string& second)>;

  // Where the programs are, with a trailing "/".
  std::string programFolder = platform::ProgramFolder();
  // platform::StartProgram's contract: above 31 when started.
  Starter start = [](const std::string& program, const std::vector<std::string>& args,
                     bool hidden) { return platform::StartProgram(program, args, hidden); };
  // Default: CMessageDialog, modal.
  Asker ask = AskWithMessageDialog;
  // Whether a published window of that title exists (platform::FindWindowByTitle).
  std::function<bool(const std::string& title)> windowExists = PublishedWindowExists;

  static int AskWithMessageDialog(const std::string& first, const std::string& second);
  static bool PublishedWindowExists(const std::string& title);
};

// Results of Start3DForSeries.
enum Start3DResult : std::int32_t {
  k3DStarted = 1,
  k3DNoSeries = 0,      // no series chosen: told kNoSeriesChosenText
  k3DCannotBuild = -1,  // told kCannot3DText
  k3DNoProgram = -2,    // told kProgramMissingFormat; nothing written
  k3DWriteFailed = -3,  // the volume could not be written: told, the program not started
  k3DStartFailed = -4,  // the program did not start: told
};

// The 3D workstation for a series: mode 0 its volume, mode 1 its region-marking volume (with
// Markloom started first when it is in the program folder). The volume is written only once
// the program is known to be there, and the program starts only when the volume was written
// completely: a half-written volume would show wrong pictures as if they were right.
std::int32_t Start3DForSeries(FileEntity* series, int mode, const WorkbenchSettings& settings,
                              const LaunchContext& context = {});

// The receive service's one argument.
std::string ReceiveServiceArgument(const WorkbenchSettings& settings, std::int32_t window);
// Creates AccpetFileSavePath with its parents and starts the receive service hidden (it is not
// looked for first: a missing service simply does not start). StartProgram's result.
int StartReceiveService(const WorkbenchSettings& settings, std::int32_t window,
                        const LaunchContext& context = {});

// 0 when the uploader is there (started now, or already running), -1 when it is missing (the
// user is told kNoUploaderText).
int StartUploader(const LaunchContext& context = {});

// The launcher (GetLauncherPath), shown, without arguments. StartProgram's result.
int StartLauncher(const WorkbenchSettings& settings, const LaunchContext& context = {});

// What the upload shows while it copies; each may stay empty.
struct UploadProgress {
  std::function<void()> begin;        // range 0..99, position 0, bar shown
  std::function<void(int)> position;  // 0..100
  std::function<void(int ms)> pause;  // a pause that keeps the window painting
  std::function<void()> end;          // bar hidden
};

// Results of UploadSeriesFiles: the number of files uploaded, or one of these.
enum UploadResult : std::int32_t {
  kUploadNoSeries = -1,    // told kNoSeriesChosenText
  kUploadNoFolder = -2,    // UploadPath is not a folder and could not be made: told
  kUploadFileFailed = -3,  // a file could not be read or copied: told which and why; none sent
};

// Copies every image file of the series into UploadPath, in series and image order: first each
// under its plain name made unique ("%s%s(%d)%s"), then, once all are completely written, each
// moved to that name followed by kUploadFinalSuffix (made unique the same way), so the uploader
// never takes a half-written file nor a part of the series. Every file is opened before any is
// copied: one that cannot be read (or is empty) stops the upload before it starts, and one that
// fails later takes the copies made so far away with it; either way the user is told which file
// and why. The progress is ended in every case once it was begun. A file shared by several
// images is copied once per image.
std::int32_t UploadSeriesFiles(const std::vector<FileEntity*>& series,
                               const WorkbenchSettings& settings,
                               const UploadProgress& progress = {},
                               const LaunchContext& context = {});
// The same for one series.
std::int32_t UploadSeriesFiles(FileEntity* series, const WorkbenchSettings& settings,
                               const UploadProgress& progress = {},
                               const LaunchContext& context = {});

}  // namespace vx
