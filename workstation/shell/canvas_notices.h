// The one table of the canvas notifications: every number the render side, the labels, the
// volume loader and the small dialogs send (workstation/messages.h names them), with where the
// canvas lets each go. The canvas handles the label text editor and the drag-step screenshot
// itself, keeps the frame-grab notice and everything at or below it (also the standard control
// messages in that range), and passes every other number above it unchanged to its owner.
//
// Contract: constant data and pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>

namespace vx::tridex {

enum class CanvasRoute {
  kKeep,    // base handling in the canvas only; nobody acts on it
  kHandle,  // the canvas acts on it and does not pass it on
  kRelay,   // passed unchanged to the owner dialog
};

// Who receives a notice first.
enum class NoticeTarget {
  kCanvas,  // the render host's window
  kOwner,   // sent to the owner dialog directly
  kReport,  // the NIfTI reader's report window
};

struct CanvasNotice {
  std::uint32_t number;
  const char* name;
  NoticeTarget target;
};

// Every notification, in number order.
std::span<const CanvasNotice> CanvasNotices();

// Where the canvas lets a message it received go.
CanvasRoute RouteCanvasNotice(std::uint32_t message);

}  // namespace vx::tridex
