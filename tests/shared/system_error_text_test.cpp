#include "shared/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What a failed save says: "无法保存 <file>：<reason>", the reason in the suite's words for the
// failures the writer of kept files reports, and with the system's own number and words otherwise.
TEST(FileNotSavedText, NamesTheFileAndTheReason) {
  const std::string path = "/home/医生/截图/old.bmp";
  const struct {
    int error;
    const char* reason;
  } cases[] = {
      {EACCES, "没有权限"},           {EPERM, "没有权限"},
      {ENOSPC, "磁盘空间不足"},       {EFBIG, "文件太大"},
      {ENOENT, "文件或文件夹不存在"}, {EISDIR, "是文件夹"},
      {EROFS, "文件系统只读"},        {ENAMETOOLONG, "文件名太长"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::FileNotSavedText(path, c.error), "无法保存 " + path + "：" + c.reason) << c.error;
  // Any other reason keeps the system's number and words.
  EXPECT_EQ(vx::FileNotSavedText(path, EXDEV), "无法保存 " + path + "：系统错误" +
                                                   std::to_string(EXDEV) + "（" +
                                                   std::strerror(EXDEV) + "）");
}

}  // namespace
