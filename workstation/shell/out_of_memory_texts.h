// What the workstation tells the user when the memory left does not hold what a volume needs.
#pragma once

namespace vx::tridex {

// ShowWork::LoadDataset's error text for a volume it could not get the memory to load.
inline constexpr char kVolumeOutOfMemoryText[] = "内存不足，无法加载此体数据。";
// The box after a handler ran out of memory (platform::Application::SetOutOfMemoryText): the
// program's large allocations are copies, masks and meshes made from the volume.
inline constexpr char kHandlerOutOfMemoryText[] = "内存不足，无法处理此体数据。";

}  // namespace vx::tridex
