// CreateVolumes: the "Create Vol" command of the viewer's main dialog. Asks for a folder (a
// save-file dialog whose chosen name only names the folder), groups the list's files into
// series and writes the volumes of every series of more than one file
// (viewer/series_volume_writer.h). Files of an earlier run in that folder are never replaced
// without asking; series left out and volumes that fail are named; at the end it offers to open
// the folder.
//
// UI thread; the dialog is blocked during the run, which shows the wait cursor.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace vx::lite {

// The number of series written.
int CreateVolumes(QWidget* parent, const std::vector<std::string>& files, bool forward);

}  // namespace vx::lite
