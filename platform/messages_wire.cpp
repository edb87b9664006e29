// Frames between programs. Pure C++ on purpose: the fuzzer builds this file alone.
#include "platform/messages.h"

namespace platform::wire {
namespace {

// kind, msg, wParam, lParam, tag, payload length
constexpr std::size_t kFixedBody = 1 + 4 + 8 + 8 + 8 + 4;

void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const char* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return value;
}

bool KnownKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(Kind::Post) && kind <= static_cast<uint8_t>(Kind::Accepted);
}

}  // namespace

std::string Encode(const Frame& frame) {
  if (frame.payload.size() > kMaxFrameBytes - 4 - kFixedBody) return {};
  std::string out;
  out.reserve(4 + kFixedBody + frame.payload.size());
  PutLe(out, kFixedBody + frame.payload.size(), 4);
  PutLe(out, static_cast<uint8_t>(frame.kind), 1);
  PutLe(out, frame.msg, 4);
  PutLe(out, frame.wParam, 8);
  PutLe(out, static_cast<uint64_t>(frame.lParam), 8);
  PutLe(out, frame.tag, 8);
  PutLe(out, frame.payload.size(), 4);
  out += frame.payload;
  return out;
}

DecodeResult Decode(std::string_view bytes, Frame* frame, std::size_t* consumed) {
  // The length and kind are judged as soon as they arrive, so a reader can refuse a bogus frame
  // before buffering what it claims to carry.
  if (bytes.size() < 4) return DecodeResult::NeedMore;
  const uint64_t length = GetLe(bytes.data(), 4);
  if (length < kFixedBody || length > kMaxFrameBytes - 4) return DecodeResult::Malformed;
  if (bytes.size() >= 5 && !KnownKind(static_cast<uint8_t>(bytes[4])))
    return DecodeResult::Malformed;
  if (bytes.size() - 4 < length) return DecodeResult::NeedMore;

  const char* p = bytes.data() + 4;
  const uint64_t payloadSize = GetLe(p + 29, 4);
  if (payloadSize != length - kFixedBody) return DecodeResult::Malformed;

  frame->kind = static_cast<Kind>(static_cast<uint8_t>(p[0]));
  frame->msg = static_cast<uint32_t>(GetLe(p + 1, 4));
  frame->wParam = GetLe(p + 5, 8);
  frame->lParam = static_cast<int64_t>(GetLe(p + 13, 8));
  frame->tag = GetLe(p + 21, 8);
  frame->payload.assign(p + kFixedBody, payloadSize);
  *consumed = 4 + length;
  return DecodeResult::Ok;
}

}  // namespace platform::wire
