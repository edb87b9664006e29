// A volume the memory left cannot hold: the load fails with a message saying so and the volume
// shown before stays loaded and drawn, with the labels on it. The program runs out of memory
// here through its own allocations: this test program's operator new fails every request from
// a given size on while a limit is set.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/small_dialogs.h"

namespace {

// Requests of this many bytes and more fail while it is below the largest size.
std::atomic<std::size_t> g_largestAllowed{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t bytes) {
  if (bytes >= g_largestAllowed.load()) throw std::bad_alloc();
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vx::tridex {
namespace {

// While it lives, no request of `bytes` or more is granted.
class MemoryLimit {
 public:
  explicit MemoryLimit(std::size_t bytes) { g_largestAllowed = bytes; }
  ~MemoryLimit() { g_largestAllowed = std::numeric_limits<std::size_t>::max(); }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
};

// The head volume's slices (96 x 96 x 2 bytes, 48 of them) are read a block of slices at a
// time: the block is the load's largest request, the first one refused under this limit.
constexpr std::size_t kLimit = 96 * 96 * 2 * 8;

TEST(VolumeMemory, AVolumeTooLargeForTheMemoryLeftIsRefusedAndTheShownOneStays) {
  vx::test::GlApp();
  vx::test::TempDir dir("vx_volume_memory_");
  const std::string description = test::WriteHeadVolume(dir.Path());
  ASSERT_FALSE(description.empty());
  test::RecordingWindow owner;
  CShowDialog window(&owner, nullptr);
  window.resize(640, 480);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.CreateRenderHost());
  ShowWork& host = *window.Host();
  ASSERT_EQ(host.LoadDataset(description), 1) << host.ErrorText();
  window.ResetViewsAfterLoad();
  host.RenderFrame();
  VolumeData* shown = host.CurrentVolume();
  ASSERT_NE(shown, nullptr);
  const int labels = host.Labels().LabelCount();

  int loaded = -1;
  {
    const MemoryLimit limit(kLimit);
    loaded = host.LoadDataset(description);
  }
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(host.ErrorText(), kVolumeOutOfMemoryText);
  EXPECT_EQ(std::string(kVolumeOutOfMemoryText), "内存不足，无法加载此体数据。");
  // The volume shown before is still the one loaded, drawn as before.
  EXPECT_TRUE(host.IsLoaded());
  EXPECT_EQ(host.CurrentVolume(), shown);
  EXPECT_EQ(host.Labels().LabelCount(), labels);
  EXPECT_FALSE(host.Upload().Busy());
  host.RenderFrame();

  // With the memory back, the same volume loads.
  EXPECT_EQ(host.LoadDataset(description), 1) << host.ErrorText();
}

}  // namespace
}  // namespace vx::tridex
