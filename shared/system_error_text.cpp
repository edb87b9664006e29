/*
 * Turns an errno value into a short Chinese phrase through one switch, and FileNotSavedText
 * appends that phrase to the path; both use the number passed in and never read errno.
 */
#include "shared/system_error_text.h"

#include <cerrno>
#include <system_error>

namespace vx {

std::string SystemErrorText(int error) {
  switch (error) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有权限";
    case ELOOP: return "是符号链接";
    case EISDIR: return "是文件夹";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EEXIST: return "已有同名的文件";
    case ENOSPC: return "磁盘空间不足";
    case EFBIG: return "文件太大";
    case EDQUOT: return "超出磁盘配额";
    case EROFS: return "文件系统只读";
    case EIO: return "读写设备出错";
    case EBUSY:
    case ETXTBSY: return "文件正被使用";
    case ENAMETOOLONG: return "文件名太长";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    default:
      // Zero has no case of its own, so it too comes out as 系统错误0 with the library's message in
      // brackets.
      return "系统错误" + std::to_string(error) + "（" + std::generic_category().message(error) +
             "）";
  }
}

std::string FileNotSavedText(const std::string& path, int error) {
  return "无法保存 " + path + "：" + SystemErrorText(error);
}

}  // namespace vx
