/*
 * Walks the system's interface list afresh on each call and keeps the usable IPv4 entries as
 * dotted text; nothing is cached, so results can change between calls.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::vector<std::string> LocalAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may carry no address, so the null test must precede the family read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const in_addr& a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    // A 127.x address on some other interface is still only reachable from here.
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof(text))) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::string LocalAddress() {
  std::vector<std::string> all = LocalAddresses();
  // A failed interface query also arrives here as an empty list.
  return all.empty() ? std::string("127.0.0.1") : all.front();
}

}  // namespace platform
