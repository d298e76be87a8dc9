/*
 * Lists the machine's addresses as numeric text, with a limit on how many are added. Read takes a
 * snapshot of the interfaces and hands it to Collect, which filters it and can also run on a list
 * built by the caller.
 */
#include "localAddressList.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The numeric text of an address of the given family; empty when it is not one.
std::string AddressText(const sockaddr* pAddress, int family) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* pRaw = nullptr;
    if (family == AF_INET) {
        pRaw = &reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr;
    } else {
        pRaw = &reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr;
    }
    if (inet_ntop(family, pRaw, text, sizeof(text)) == nullptr) {
        return std::string();
    }
    return text;
}

}  // namespace

void CLocalAddressList::Collect(const ifaddrs* pFirst, int nLimit, std::vector<std::string>& list) {
    int nLeft = nLimit;
    // One full walk per family puts IPv4 first, and both walks share nLeft. With a limit of 2, one
    // IPv4 and two IPv6 addresses give the IPv4 one and the first IPv6 one.
    for (const int family : {AF_INET, AF_INET6}) {
        for (const ifaddrs* p = pFirst; p != nullptr && nLeft > 0; p = p->ifa_next) {
            // An interface entry may carry no address, so the null test must precede the read of
            // sa_family.
            if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != family ||
                (p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) {
                continue;
            }
            std::string text = AddressText(p->ifa_addr, family);
            if (!text.empty()) {
                list.push_back(std::move(text));
                --nLeft;
            }
        }
    }
}

void CLocalAddressList::Read(int nLimit, std::vector<std::string>& list) {
    ifaddrs* pFirst = nullptr;
    if (getifaddrs(&pFirst) != 0) {
        return;
    }
    Collect(pFirst, nLimit, list);
    freeifaddrs(pFirst);
}
