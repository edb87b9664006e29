/*
 * Builds the About box from a constant control table and offers the menu entry that opens it.
 * CAboutDlg passes the table to the Dialog base, and OnInitDialog then recolours the window.
 * OfferAboutMenu tests what lies under the click, runs a small menu there and shows the box
 * modally when its entry is chosen.
 */
#include "workstation/modes/tridex_about.h"

#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPalette>

namespace vx::tridex {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, CAboutDlg::kProductLine, 10, 10, 200, 9,
     CtlStyle::NoPrefix},
    {platform::IDC_STATIC, ControlKind::Static, CAboutDlg::kVersionLine, 10, 22, 200, 9, 0},
    {platform::IDC_STATIC, ControlKind::Static, "【该软件仅供学习与交流使用，不作为临床诊断用途】",
     10, 34, 210, 9, 0},
    {CAboutDlg::kLink, ControlKind::PushButton, "www.voxamo.example.org", 10, 50, 150, 14, 0},
    {platform::IDOK, ControlKind::DefPushButton, "关闭", 170, 50, 50, 14, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    "关于 Voxamo",  230, 72,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(kSpec, parent) {}

bool CAboutDlg::OnInitDialog() {
  // The workstation's dark scheme: white text on 0x242424.
  QPalette palette = this->palette();
  // The palette starts as a copy of the current one, so roles not set here keep their colours.
  palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Button, QColor(0x46, 0x46, 0x46));
  palette.setColor(QPalette::ButtonText, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  return true;
}

bool OfferAboutMenu(QWidget& dialog, platform::Point client) {
  // The window manager's title bar belongs to it; the dialog's own surface and its texts
  // (the title text among them) take the menu.
  QWidget* hit = dialog.childAt(QPoint(client.x, client.y));
  // childAt gives null on the bare surface, which passes like a label; any other child returns
  // false.
  if (hit != nullptr && qobject_cast<QLabel*>(hit) == nullptr) return false;
  QMenu menu(&dialog);
  menu.setPalette(dialog.palette());
  QAction* about = menu.addAction(QString::fromUtf8(CAboutDlg::kEntryText));
  if (menu.exec(dialog.mapToGlobal(QPoint(client.x, client.y))) == about)
    CAboutDlg(&dialog).DoModal();
  // A menu closed without a choice also ends here, since exec then returns null.
  return true;
}

}  // namespace vx::tridex
