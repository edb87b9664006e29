// The workbench's archive profile (vxSlicora.ini) for the test archive servers of the tests, in
// the archive's own key names: search and download under `base` ("http://127.0.0.1:port").
#pragma once

#include <string>

namespace vx::test {

inline std::string TestArchiveProfile(const std::string& base) {
  return "[vxNorvale]\nversion=20210201\nSearchRequest=" + base + "/search" +
         "\nDownloadRequest=" + base + "/download" +
         "\nDownloadFormat=StudyUID=[[StudyUID]].value&PatientID=[[PatientID]].value"
         "\nSaveFilenameFormat=[[StudyUID]].value.zip"
         "\nStudyIDKey=StudyUID\nPatientIDKey=PatientID\nPatientNameKey=PatientName"
         "\nPatientSexKey=Sex\nModalityKey=Modality\nStudyDateKey=StudyDate"
         "\nPatientFileSizeKey=FileSize\nPatientBirthdayKey=Birthday\nZipFileSizeKey=ZipSize"
         "\nUploadDateKey=UploadDate\nUploadTimeKey=UploadTime\nTempReadBufferSize=2048\n";
}

}  // namespace vx::test
