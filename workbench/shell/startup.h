// The workbench's start-up: how it was started, the display checks, the single copy, the terms
// of use, and then the main window. The decisions are made here, without any window; what they
// need from the system and the user comes through StartupEnvironment, so tests can stand in for
// the display, the questions and the dialogs.
//
// UI thread only (it runs the dialogs modally through the environment).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// The application's title: the caption of the start-up questions and notices.
inline constexpr char kWorkbenchAppTitle[] = "vxSlicora";
// The single-instance lock's name.
inline constexpr char kWorkbenchMutexName[] = "vxSlicora";

inline constexpr char kColourDepthQuestion[] = "系统颜色不是32位，点击（是）修改，（否）退出程序";
inline constexpr char kResolutionQuestion[] =
    "系统字体为非默认96dpi，如果不修改会引起软件布局错位。是否继续？";
inline constexpr char kAlreadyRunningNotice[] = "Voxamo DICOM工作台 已运行！";

// The Windows version code from which on the resolution question is not asked (Windows 10).
inline constexpr int kNoResolutionQuestionFromVersion = 17;

// What the command line asks for. args are the arguments after the program name (argv[1], ...),
// each taken whole: a path with blanks in it stays one argument.
struct LaunchRequest {
  bool accepted = false;
  // The exchange file to import, from argv[2] when it is there and not empty.
  std::string exchangeFilePath;
};

// A non-empty command line is accepted when its first argument equals the launch keyword exactly
// (case and length). An empty one only when the configuration file exists and its
// [Voxamo] SlicoraDirectStart is non-zero.
LaunchRequest ParseLaunchRequest(const std::vector<std::string>& args, bool configFileExists,
                                 int slicoraDirectStart);

// Everything start-up asks of the system and the user.
class StartupEnvironment {
 public:
  virtual ~StartupEnvironment() = default;

  // The configuration file and its keys (each 0 when the file or key is missing).
  virtual bool ConfigFileExists() = 0;
  virtual int SlicoraDirectStart() = 0;
  virtual int RunMore() = 0;
  virtual int LicenceNotShow() = 0;

  // The display.
  virtual int BitsPerPixel() = 0;
  // Switches the display to 32 bits per pixel; false when that failed.
  virtual bool SwitchDisplayTo32Bits() = 0;
  virtual int OsVersionCode() = 0;
  virtual int LogicalDpi() = 0;

  // A message box with the application's title; returns IDYES, IDNO, IDOK ...
  virtual int Ask(const std::string& text, std::uint32_t flags) = 0;
  // Takes the single-instance lock (kept until the process ends); true when another copy of the
  // program holds it.
  virtual bool AnotherCopyRuns() = 0;
  // The terms dialog, modal: true when the user agreed. The dialog itself records "do not show
  // again" in the configuration file.
  virtual bool RunTermsDialog() = 0;
  // The main window, modal, with the exchange file to import (empty for none).
  virtual void RunMainDialog(const std::string& exchangeFilePath) = 0;
};

// How start-up ended.
enum class StartupEnd {
  kMainWindowClosed,     // the main window ran and was closed
  kRefusedCommandLine,   // wrong or missing keyword, or an empty command line not allowed
  kDeclinedColourDepth,  // the user answered No to the colour-depth question
  kColourSwitchFailed,   // the display could not be switched to 32 bits per pixel
  kDeclinedResolution,   // the user answered No to the resolution question
  kAlreadyRunning,       // another copy runs (after the notice)
  kDeclinedTerms,        // the user did not agree to the terms of use
};

// The whole start-up sequence. args as for ParseLaunchRequest.
StartupEnd RunStartup(const std::vector<std::string>& args, StartupEnvironment& env);

}  // namespace vx
