// Helpers for the tests of the workbench's dialogs: a window that records the messages it gets,
// modal runs driven from inside their event loop, clicks, and pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/gui/dialog.h"
#include "platform/messages.h"

namespace vx::test {

// A message target that records what arrives; `onMessage` runs inside the handler (to read what
// the sender offers while it waits).
struct Recorder : platform::MessageTarget {
  struct Got {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::vector<Got> got;
  std::function<void()> onMessage;

  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    got.push_back({msg, w, l});
    if (onMessage) onMessage();
    return 0;
  }
};

// Runs the dialog modally; `act` runs once the modal loop has started (the dialog is shown).
template <class D>
int RunModal(D& dialog, std::function<void()> act) {
  QTimer::singleShot(0, &dialog, [act] {
    QApplication::processEvents();
    act();
  });
  return dialog.DoModal();
}

inline void ClickItem(platform::Dialog& dialog, int id) {
  QWidget* w = dialog.Item(id);
  ASSERT_NE(w, nullptr) << id;
  QTest::mouseClick(w, Qt::LeftButton);
}

// 0xRRGGBB of a COLORREF, as the pixels of a grabbed widget hold it.
constexpr std::uint32_t PixelOf(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

inline QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline std::uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// Pixels in the rectangle [left, right) x [top, bottom) that differ from `background`.
inline int CountOther(const QImage& image, std::uint32_t background, int left, int top, int right,
                      int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += Rgb(image, x, y) != background;
  return n;
}

}  // namespace vx::test
