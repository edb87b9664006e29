// The workstation's process on large memory pages: a volume start fills several hundred MiB of
// fresh memory (the driver's texture storage, which it clears, and the load's buffers), and with
// 4 KiB pages most of that time goes to page faults. glibc asks the kernel for transparent huge
// pages on its large blocks only when its tunable says so, and tunables are read at process
// start: the process starts itself once more with the tunable set, under its own name.
//
// Contract: call first thing in main, before any thread exists. Returns only when the process
// goes on as it is (the tunable already set, or the restart failed).
#pragma once

namespace vx::tridex {

// The GLIBC_TUNABLES value that asks for huge pages on malloc's blocks.
inline constexpr char kLargePagesTunable[] = "glibc.malloc.hugetlb=1";

void RestartOnLargePages(char** argv);

}  // namespace vx::tridex
