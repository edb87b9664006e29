// What the 2D viewer and its panels need from the workbench's shell: the shell's dialogs (the
// capture dialog, the tag dump, the caption editor, the text editor, the two-line question) and
// the main window's 3D launch. The viewer library cannot reach the shell (the shell links the
// viewer), so the shell installs these once at start (InstallViewerServices in the shell) and
// tests install their own. Every hook may be empty; the viewer then does nothing for it.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/geometry.h"

class QWidget;

namespace platform {
class MessageTarget;
}

namespace vx {

class CShowImageDialog;

// The modeless caption editor of one viewer (the shell's CEditTextDialog). Its "OK" sends
// WM_LABEL_CAPTION_EDITED with the label id to the viewer.
class CaptionEditor {
 public:
  virtual ~CaptionEditor() = default;
  // Shows the editor with its top-left corner at `screen`, holding `text`, for label `id`.
  virtual void Open(const std::string& text, std::int32_t id, platform::Point screen) = 0;
  // The edited text after "OK".
  virtual std::string Text() const = 0;
};

struct ViewerServices {
  // The capture command (button 1013): runs the capture dialog modally and carries out what it
  // chose with the viewer's capture operations.
  std::function<void(CShowImageDialog& viewer)> capture;
  // The tag dump of one file, modal.
  std::function<void(QWidget* parent, const std::string& path)> showTags;
  // Makes the viewer's caption editor (owned by `parent`'s widget tree), telling `target`.
  std::function<CaptionEditor*(QWidget* parent, platform::MessageTarget* target)> makeCaptionEditor;
  // A text editor run modally on `text`; the edited text, or nothing when cancelled.
  std::function<std::optional<std::string>(QWidget* parent, const std::string& text)> editText;
  // The two-line question with OK and Cancel; true for OK.
  std::function<bool(const std::string& first, const std::string& second)> askOkCancel;
  // The main window's 3D launch for the series selected in its list (mode 1: region marks).
  std::function<void(int mode)> start3D;
  // The folder of the configuration file whose [vxSign] the region-marking panel loads at its
  // creation and saves at its end; empty: neither.
  std::string configFolder;
};

// The installed services (empty hooks until the shell or a test installs them).
ViewerServices& InstalledViewerServices();

}  // namespace vx
