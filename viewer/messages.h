// The simple viewer's own window messages (w and l stand for wParam and lParam). The numbers that
// cross to other programs are in shared/messages_exchanged.h.
#pragma once

#include <cstdint>

namespace vx::lite {

// DICOM image loader -> the window of its vxImageManager, sent while a file loads: w 0, l 0
// first; then for each requested element the file has, w = (group << 16) + element and l a
// const std::string* with the value as text, valid during the call; last w 0xFFFFFFFF, l 0.
inline constexpr std::uint32_t WM_TAG_VALUE = 9027;
inline constexpr std::uintptr_t kTagValueEnd = 0xFFFFFFFFu;

// The elements the viewer asks for by number (group << 16) + element.
inline constexpr std::uint32_t kTagPatientName = 0x00100010;

}  // namespace vx::lite
