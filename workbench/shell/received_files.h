// Names the outside receive service announces (COPYDATA_RECEIVED_FILE): which file a name means.
// A name is relative to the receive folder (AccpetFileSavePath), and the service writes only
// there: a name that leads elsewhere, by "../" or through a link, is refused by name, so that no
// file outside the folder is read as a received one. Plain file work, any thread.
#pragma once

#include <string>

namespace vx {

inline constexpr char kReceivedOutsideReason[] = "路径指向接收文件夹之外";
inline constexpr char kReceivedLinkOutsideReason[] = "链接指向接收文件夹之外";
inline constexpr char kReceivedNotAFileReason[] = "不是文件，而是接收文件夹本身";

struct ReceivedName {
  // The file inside `folder` (spelt with `folder` in front and no link, "." or ".." after it);
  // empty when refused or when there is nothing to take (an empty name, no such file).
  std::string path;
  // Why the name was refused (one of the reasons above); empty when it was not.
  std::string refusal;
};

// The file that `name` means inside `folder`, every link and ".." resolved, taken only when it
// stays inside the folder.
ReceivedName ResolveReceivedName(const std::string& folder, const std::string& name);

}  // namespace vx
