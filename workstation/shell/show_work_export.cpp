// ShowWork's file writers: the composed frame (or one view of it) as a 32-bit bitmap or bare
// pixels, the 16-bit sample values of a slice or CPR view, and the current index volume as a
// single-file NIfTI-1 image.
#include <GL/glew.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/volume_pass.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {
namespace {

constexpr char kNoWindowText[] = "无当前窗口或者传入窗口ID错误";
constexpr char kNoVolumeText[] = "没有当前数据，无法导出索引";
constexpr char kExportedQuestion[] = "索引文件导出成功，是否打开保存目录?";
constexpr std::uintptr_t kNoWindow = 1;
constexpr std::uintptr_t kCannotCreate = 2;

void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = std::uint8_t(v);
  at[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (8 * i));
}
void PutFloat(std::uint8_t* at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(at, v);
}

// The 14-byte file header and the 40-byte info header of a bottom-up 32-bit bitmap.
std::vector<std::uint8_t> BitmapHeader(int w, int h) {
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b[2], std::uint32_t(std::int64_t(w) * h * 4 + 54));
  Put32(&b[10], 54);
  Put32(&b[14], 40);
  Put32(&b[18], std::uint32_t(w));
  Put32(&b[22], std::uint32_t(h));
  Put16(&b[26], 1);
  Put16(&b[28], 32);
  return b;
}

// The NIfTI-1 header (348 bytes) and the four bytes of extension flags.
std::vector<std::uint8_t> NiftiHeader(const VolumeData& v) {
  std::vector<std::uint8_t> b(352, 0);
  Put32(&b[0], 348);
  b[38] = 'r';
  const std::int16_t dims[8] = {
      3, std::int16_t(v.size[0]), std::int16_t(v.size[1]), std::int16_t(v.size[2]), 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) Put16(&b[40 + 2 * i], std::uint16_t(dims[i]));
  Put16(&b[70], 2);  // unsigned char
  Put16(&b[72], 8);
  for (int i = 0; i < 3; ++i) PutFloat(&b[80 + 4 * i], v.spacing[i]);
  PutFloat(&b[108], 352.0f);
  b[123] = 10;  // millimetres and seconds
  std::memcpy(&b[344], "n+1", 4);
  return b;
}

}  // namespace

double StoredSample(float t) {
  // The slice and CPR programs write the sample as the 16-bit texture reads it (stored / 65535).
  // A value within float error of a whole sample is that sample, so truncation cannot drop it
  // to the one below.
  const double x = double(t) * 65535.0;
  const double whole = std::round(x);
  return std::fabs(x - whole) < 1e-3 ? whole : x;
}

std::int32_t FrameGrabEnabled = 0;
std::int32_t FrameGrabBgra = 0;
std::int32_t FrameGrabKeepRowOrder = 0;
std::int32_t FrameGrabPost = 1;

bool ShowWork::ReadFrameIntoMapping(bool bgra, bool keepRowOrder) {
  MemoryInterface* canvas = Memory(kCanvasFramebuffer);
  if (!core_ || !core_->IsInitialised() || !canvas || canvas->GetGlName() == kNoGlName)
    return false;
  if (!frameMapping_.Create(width_, height_)) return false;
  core_->MakeCurrent();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
  GLint readBuffer = GL_COLOR_ATTACHMENT0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width_, height_, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
               frameMapping_.View());
  glReadBuffer(GLenum(readBuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const auto* concrete = dynamic_cast<const vxViewCore*>(core_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, concrete ? concrete->WindowFramebuffer() : 0);
  if (!keepRowOrder) frameMapping_.FlipRows();
  grabbedFrame_ = framesRendered_;
  return true;
}

void ShowWork::GrabFrameToMapping() {
  const bool ok = loaded_ && ReadFrameIntoMapping(FrameGrabBgra != 0, FrameGrabKeepRowOrder != 0);
  if (!FrameGrabPost || !hostWindow_) return;
  // The mapping travels as its object; a failed grab posts 0, 0.
  if (!ok) {
    platform::PostMessage(hostWindow_, WM_FRAME_GRABBED, 0, 0);
    return;
  }
  platform::PostMessage(hostWindow_, WM_FRAME_GRABBED,
                        reinterpret_cast<std::uintptr_t>(frameMapping_.Mapping()),
                        (std::intptr_t(frameMapping_.Width()) << 16) | frameMapping_.Height());
}

void ShowWork::GrabFrame() {
  if (!ReadFrameIntoMapping(true, true)) frameMapping_.Close();
}

std::vector<std::uint8_t> ShowWork::GrabbedFrame() const {
  const std::uint8_t* view = frameMapping_.View();
  if (!view) return {};
  return {view, view + std::size_t(frameMapping_.Width()) * frameMapping_.Height() * 4};
}

int ShowWork::SaveScreenshot(int a, int b, int c, const std::string& path) {
  if (a != 2 && a != 3) return -1;
  // Nothing to picture: no folder is made for it.
  if (!loaded_) return -1;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  const bool values = a == 3 && b == 2;
  const std::int32_t saved[4] = {FrameGrabEnabled, FrameGrabBgra, FrameGrabKeepRowOrder,
                                 FrameGrabPost};
  const std::int32_t savedValues = ValueImageSwitch;
  FrameGrabEnabled = 1;
  FrameGrabBgra = 1;
  FrameGrabKeepRowOrder = 1;
  FrameGrabPost = 0;
  if (values) {
    // Only the view asked for fills the value maps in this frame.
    int index = c;
    if (index == -1) {
      index = windows_.ActiveIndex();
      if (index < 0 || index >= WindowCount()) index = 0;
    }
    valueImageView_ = windows_.GetWindow(index);
    ValueImageSwitch = 1;
  }
  RenderFrame();
  FrameGrabEnabled = saved[0];
  FrameGrabBgra = saved[1];
  FrameGrabKeepRowOrder = saved[2];
  FrameGrabPost = saved[3];
  ValueImageSwitch = savedValues;
  valueImageView_ = nullptr;
  bool written;
  if (a == 2)
    written = WriteBitmapFile(0, WindowCount(), path);
  else if (values)
    written = WriteValueImage(c, path);
  else
    written = WriteBitmapFile(b == 1 ? 1 : 0, c, path);
  return written ? 0 : -1;
}

WindowInterface* ShowWork::WriterWindow(int window) {
  int index = window;
  if (index == -1) {
    index = windows_.ActiveIndex();
    if (index < 0 || index >= WindowCount()) index = 0;
  }
  WindowInterface* view = windows_.GetWindow(index);
  if (!view) {
    messageText_ = kNoWindowText;
    Notify(WM_IMAGE_WRITE_FAILED, kNoWindow, 0);
  }
  return view;
}

void ShowWork::ReportImageWritten(const std::string& path, int w, int h) {
  lastFileText_ = path;
  Notify(WM_IMAGE_WRITTEN, std::uintptr_t(w), h);
}

bool ShowWork::WriteBitmapFile(int raw, int window, const std::string& path) {
  int x0 = 0, y0 = 0, w = width_, h = height_;
  if (window != WindowCount()) {
    WindowInterface* view = WriterWindow(window);
    if (!view) return false;
    view->GetPixelOrigin(x0, y0);
    view->GetPixelSize(w, h);
    if (w == width_ && h == height_) x0 = y0 = 0;
  }
  w = std::max(0, w);
  h = std::max(0, h);
  // The pixels are those of the last frame: a grab of an older frame (or none) is taken again.
  if (grabbedFrame_ != framesRendered_ || frameMapping_.Width() != width_ ||
      frameMapping_.Height() != height_ || !frameMapping_.View())
    GrabFrame();
  std::vector<std::uint8_t> black;
  const std::uint8_t* frame = frameMapping_.View();
  if (!frame) {
    // No frame to read (no render target): the picture is black rather than missing.
    black.assign(std::size_t(width_) * height_ * 4, 0);
    frame = black.data();
  }
  const bool whole = x0 == 0 && y0 == 0 && w == width_ && h == height_;
  std::vector<std::uint8_t> block;
  if (!whole) {
    // Rows of the view's rectangle; what lies off the canvas stays black.
    block.assign(std::size_t(w) * h * 4, 0);
    for (int i = 0; i < h; ++i) {
      const int row = y0 + i;
      if (row < 0 || row >= height_) continue;
      for (int c = 0; c < w; ++c) {
        const int col = x0 + c;
        if (col < 0 || col >= width_) continue;
        std::memcpy(&block[(std::size_t(i) * w + c) * 4],
                    &frame[(std::size_t(row) * width_ + col) * 4], 4);
      }
    }
  }
  const std::uint8_t* pixels = whole ? frame : block.data();
  const int error = platform::WriteFileWhole(path, [&](platform::ReplacingFile& file) {
    if (raw == 0) {
      const std::vector<std::uint8_t> header = BitmapHeader(w, h);
      if (!file.Write(header.data(), header.size())) return false;
    }
    const std::size_t bytes = std::size_t(w) * h * 4;
    return bytes == 0 || file.Write(pixels, bytes);
  });
  if (error != 0) {
    // The message names the file and the reason; the name kept what it held.
    messageText_ = FileNotSavedText(path, error);
    Notify(WM_IMAGE_WRITE_FAILED, kCannotCreate, 0);
    return false;
  }
  ReportImageWritten(path, w, h);
  return true;
}

bool ShowWork::WriteValueImage(int window, const std::string& path) {
  WindowInterface* view = WriterWindow(window);
  if (!view) return false;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  view->GetPixelOrigin(x0, y0);
  view->GetPixelSize(w, h);
  const int type = view->GetType();
  ValueMapKind kind;
  if (type & 4)
    kind = ValueMapKind::kCpr;
  else if (type & 1)
    kind = ValueMapKind::kSlice;
  else
    return false;  // no values behind other views
  const ValueMap& map = valueMaps_[std::size_t(kind)];
  float slope = 1.0f, intercept = 0.0f, offset = 0.0f;
  if (const VolumeData* v = GetVolumeData(0)) {
    // Samples the load already rescaled (the description versions after the first) hold their
    // values: rescaling them again would shift every value by the intercept.
    if (!v->rescale) {
      slope = v->slope;
      intercept = float(v->intercept);
    }
    offset = float(v->textureOffset);
  }
  w = std::max(0, w);
  h = std::max(0, h);
  std::vector<std::uint8_t> out(std::size_t(w) * h * 2, 0);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const int x = x0 + col, y = y0 + row;
      float t = 0.0f;
      if (x >= 0 && y >= 0 && x < map.width && y < map.height &&
          std::size_t(y) * map.width + x < map.values.size())
        t = map.values[std::size_t(y) * map.width + x];
      const double value = (StoredSample(t) - offset) * slope + intercept;
      // Truncated toward zero, kept in 16 bits; a value beyond int range is clamped first.
      const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
      Put16(&out[(std::size_t(row) * w + col) * 2], std::uint16_t(std::int32_t(clamped)));
    }
  const int error = platform::WriteFileWhole(path, out.data(), out.size());
  if (error != 0) {
    // The message names the file and the reason; the name kept what it held.
    messageText_ = FileNotSavedText(path, error);
    Notify(WM_IMAGE_WRITE_FAILED, kCannotCreate, 0);
    return false;
  }
  ReportImageWritten(path, w, h);
  return true;
}

void ShowWork::ExportIndexNifti(const std::string& path) {
  const VolumeData* v = CurrentVolume();
  const int slot = ((editSteps_.current % 3) + 3) % 3;
  const std::int32_t entry = v && v->split ? 2 * slot : slot;
  if (!v || !core_ || !core_->IsInitialised() ||
      entry + (v->split ? 1 : 0) >= v->indexTextures.count) {
    // Nothing to export: no file is made.
    messageText_ = kNoVolumeText;
    Notify(WM_IMAGE_WRITE_FAILED, kNoWindow, 0);
    return;
  }
  // Written whole beside the name, which keeps what it held until the file is complete.
  platform::ReplacingFile file(path);
  auto fail = [&] {
    messageText_ = FileNotSavedText(path, file.Ok() ? EIO : file.Error());
    Notify(WM_IMAGE_WRITE_FAILED, kCannotCreate, 0);
  };
  if (!file.Ok()) return fail();
  const std::vector<std::uint8_t> header = NiftiHeader(*v);
  bool ok = file.Write(header.data(), header.size());
  core_->MakeCurrent();
  const GLuint program = editPrograms_->Get(EditPrograms::kIndex, v->split ? 1 : 0, 30);
  const SliceLayout layout = SliceLayout::Of(*v);
  if (ok && program == 0) ok = false;
  if (ok) {
    VolumeSlicePass pass(*core_, layout);
    ok = pass.Ready();
    if (ok) {
      glUseProgram(program);
      SamplerUnits units(program);
      BindIndexPass(program, units, *v, slot, 30, nullptr, nullptr);
      // One slice at a time, in a block rounded up to 16 bytes.
      const std::size_t bytes = std::size_t(layout.width) * layout.height;
      std::vector<std::uint8_t> slice((bytes + 15) / 16 * 16);
      SetUniformInt(program, 6, "sliceCount", layout.slices);
      const GLint zPos = glGetUniformLocation(program, "zPos");
      for (int z = 0; z < layout.slices && ok; ++z) {
        glUniform1f(zPos, layout.ZPos(z));
        pass.DrawToClient(slice.data());
        ok = file.Write(slice.data(), bytes);
      }
    }
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
  if (!ok || !file.Commit()) return fail();
  lastFileText_ = path;
  if (!inquiry_ || inquiry_(kExportedQuestion) != 1) return;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
  if (error || folder.empty()) return;
  if (folderOpener_)
    folderOpener_(folder.string());
  else
    platform::OpenDocument(folder.string());
}

}  // namespace vx::tridex
