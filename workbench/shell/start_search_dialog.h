// CStartSearchDialog: the remote archive's search dialog (dialog 362), which command 1029 opens
// when the workbench has a remote-archive profile (its button is then hidden, so only a direct
// command reaches it). It asks for a patient ID and a patient name; "查询" ends it with IDOK
// only when at least one of them is filled, "取消" ends it with IDCANCEL. The main window then
// searches by the ID when it is filled, otherwise by the name (SearchBody).
//
// UI thread only; modal, on the caller's stack.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace vx {

struct RemoteArchiveProfile;

class CStartSearchDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 362;
  static constexpr int kPatientIdId = 1102;
  static constexpr int kPatientNameId = 1103;

  explicit CStartSearchDialog(QWidget* parent = nullptr);

  // The texts as the user left them at "查询" (empty before).
  const std::string& PatientId() const { return patientId_; }
  const std::string& PatientName() const { return patientName_; }
  // The search body for the texts: the ID under the profile's PatientIDKey when it is filled,
  // otherwise the name under PatientNameKey; empty when both are empty.
  std::string SearchBody(const RemoteArchiveProfile& profile) const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string patientId_, patientName_;
};

}  // namespace vx
