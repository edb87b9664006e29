// The local host's addresses.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Non-loopback IPv4 addresses of the interfaces that are up, in interface order.
std::vector<std::string> LocalAddresses();

// The first of LocalAddresses(), or "127.0.0.1" when the host has none.
std::string LocalAddress();

}  // namespace platform
