/*
 * Builds the tag dump window and its text. On initialisation the file at path_ is analysed and the
 * result fills the read-only edit, so SetPath has to be called before the window is made. DumpText
 * is static and needs no window.
 */
#include "workbench/shell/show_tags_dialog.h"

#include "platform/text.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/dicom_file_analyzer_settings.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr platform::ControlSpec kControls[] = {
    {CShowTagsDialog::kDumpId, ControlKind::Edit, nullptr, 0, 0, 380, 260,
     CtlStyle::Multiline | CtlStyle::VScroll | CtlStyle::ReadOnly | CtlStyle::TabStop},
    {CShowTagsDialog::kExportId, ControlKind::PushButton, "导出...", 320, 240, 50, 14,
     CtlStyle::Hidden},
};

constexpr platform::DialogSpec kSpec{
    "解析",   380, 260, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

}  // namespace

CShowTagsDialog::CShowTagsDialog(QWidget* parent) : Dialog(kSpec, parent) {}

std::string CShowTagsDialog::DumpText(const std::string& path) {
  DicomFileAnalyzer analyzer;
  analyzer.options = CurrentDicomReaderOptions();
  // The options and the dump switch have to be in place before Analyze runs, because dumpText is
  // read right after it.
  analyzer.dumpOn = 1;
  analyzer.Analyze(path);
  return analyzer.dumpText + path + "\r\n" + kEndLine;
}

bool CShowTagsDialog::OnInitDialog() {
  SetWindowText(platform::Format("解析 %s", path_.c_str()));
  SetItemText(kDumpId, DumpText(path_));
  return true;
}

}  // namespace vx
