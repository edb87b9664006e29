// The shell's side of the 2D viewer's services (viewer2d/viewer_services.h): the capture dialog
// and the saving it chooses, the tag dump, the caption editor, the text editor, the two-line
// question, the message of the mark files and the 3D launch, all bound to the main window.
//
// UI thread only. Installed once by the main window before it creates its viewer.
#pragma once

#include <string>

namespace vx {

class CShowImageDialog;
class CvxSlicoraDlg;

// Installs the services for `main`, whose configuration folder holds the [vxSign] settings.
void InstallViewerServices(CvxSlicoraDlg& main, const std::string& configFolder);

// The capture command: CSaveImageDialog modally, then what it chose; `mainWindow` takes the
// export messages and the progress of a capture of every frame.
void RunViewerCapture(CShowImageDialog& viewer, CvxSlicoraDlg* mainWindow);

}  // namespace vx
