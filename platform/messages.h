// Numbered messages between parts of one program, across its threads, and between programs.
//
// Within a program: SendMessage runs the target's handler at once on the target's own thread and
// returns its result (a worker blocks until the target's thread has run it); PostMessage queues
// the message and returns. Messages posted to one target are handled in the order posted. A
// target belongs to the thread that created it, which must run a Qt event loop.
//
// Between programs: a target made findable by title (PublishedWindow) listens on a local socket
// in the per-user runtime folder; only peers of our own user are served. FindWindowByTitle gives
// a handle through which messages and copy-data records reach that target's OnMessage, in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_USER = 0x0400;

// What OnMessage receives as lParam (a pointer to this) for WM_COPYDATA.
struct CopyDataStruct {
  uintptr_t dwData = 0;  // the record's tag
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};

namespace detail {
class TargetReceiver;
}

class MessageTarget {
 public:
  MessageTarget();
  virtual ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  virtual intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;

  detail::TargetReceiver* Receiver() const { return receiver_.get(); }

 private:
  std::unique_ptr<detail::TargetReceiver> receiver_;
};

intptr_t SendMessage(MessageTarget* target, uint32_t msg, uintptr_t wParam = 0,
                     intptr_t lParam = 0);
// False when the target is null.
bool PostMessage(MessageTarget* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

// Lets paints, timers and posted messages run during long work on the UI thread, without
// delivering clicks or keys that could re-enter the work.
void PumpMessages();

// Makes a target findable by title from other programs of the same user while this object lives.
// Create it on the target's thread.
class PublishedWindow {
 public:
  // A peer that stays silent this long with nothing owed to it is disconnected, so idle peers
  // cannot hold every slot; a RemoteWindow reconnects by itself on its next message.
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{10000};

  // idleTimeout below 100 ms is taken as 100 ms.
  PublishedWindow(std::string title, MessageTarget* target,
                  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);
  ~PublishedWindow();
  PublishedWindow(const PublishedWindow&) = delete;
  PublishedWindow& operator=(const PublishedWindow&) = delete;

  // False when the title could not be published (no safe runtime folder, or a live program
  // already holds the title).
  bool Ok() const;
  const std::string& Title() const { return title_; }

  struct Impl;

 private:
  std::string title_;
  std::unique_ptr<Impl> impl_;
};

// A handle to another program's published window. Copies share one connection.
class RemoteWindow {
 public:
  struct Connection;
  RemoteWindow() = default;
  explicit RemoteWindow(std::shared_ptr<Connection> connection);

  bool Valid() const { return connection_ != nullptr; }
  const std::string& Title() const;

  // Queues the message at the peer; true once the peer has accepted it.
  bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam, int timeoutMs = 3000) const;
  // Runs the peer's handler and returns its result; nullopt when the peer is gone or does not
  // answer within the time-out.
  std::optional<intptr_t> Send(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               int timeoutMs = 5000) const;
  // WM_COPYDATA with the record's tag and bytes; wParam is the sender's window number.
  std::optional<intptr_t> SendCopyData(uintptr_t wParam, uintptr_t tag, std::string_view bytes,
                                       int timeoutMs = 5000) const;

 private:
  std::shared_ptr<Connection> connection_;
};

// The published window with this exact title, or an invalid handle when none is live.
RemoteWindow FindWindowByTitle(const std::string& title);

// Wire form of the records exchanged between programs: little-endian, length-prefixed.
namespace wire {

enum class Kind : uint8_t { Post = 1, Send = 2, Reply = 3, Accepted = 4 };

struct Frame {
  Kind kind = Kind::Post;
  uint32_t msg = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint64_t tag = 0;     // copy-data tag (msg == WM_COPYDATA)
  std::string payload;  // copy-data bytes (msg == WM_COPYDATA)
};

// Frames larger than this are refused as malformed.
constexpr std::size_t kMaxFrameBytes = 64u << 20;

// Empty when the frame would be larger than kMaxFrameBytes.
std::string Encode(const Frame& frame);

enum class DecodeResult { Ok, NeedMore, Malformed };
// Decodes one frame from the front of bytes; on Ok, consumed holds its length.
DecodeResult Decode(std::string_view bytes, Frame* frame, std::size_t* consumed);

}  // namespace wire

}  // namespace platform
