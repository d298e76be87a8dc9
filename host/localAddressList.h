// CLocalAddressList: the machine's own network addresses as the reference host reports
// them.
//
// Only interfaces that are up count, and loopback interfaces are left out. All IPv4
// addresses come first, then all IPv6 ones, each group in the order in which getifaddrs
// lists the interfaces; an address is its numeric text ("192.0.2.7", "2001:db8::7").
//
// Static operations only; thread-safe.

#ifndef ORVEL_HOST_LOCAL_ADDRESS_LIST_H_
#define ORVEL_HOST_LOCAL_ADDRESS_LIST_H_

#include <string>
#include <vector>

struct ifaddrs;

class CLocalAddressList {
public:
    // Appends at most nLimit addresses taken from the getifaddrs list pFirst (may be null)
    // to list; none when nLimit is 0 or below.
    static void Collect(const ifaddrs* pFirst, int nLimit, std::vector<std::string>& list);

    // The same from the machine's current interfaces; appends nothing when getifaddrs
    // fails.
    static void Read(int nLimit, std::vector<std::string>& list);
};

#endif  // ORVEL_HOST_LOCAL_ADDRESS_LIST_H_
