// The adapter names the linux device has handed out (GetAdaptersInfo's AdapterName,
// the adapter of an event), each bound to the interface it named, by ifindex, until
// that interface goes. A name is the kernel's name of the interface when the device
// first saw it; a rename in the kernel does not rename the adapter, and an interface
// that the kernel gives a name bound to another one gets no name while that one exists.
// Every member takes the table's lock: the reader binds and frees, requests on any
// thread look up.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace ce::linuxdev {

class Names {
public:
    // The adapter name of interface INDEX, called KERNELNAME in the kernel: the name
    // bound to it, else KERNELNAME, bound to it from now on; "" while KERNELNAME is bound
    // to another interface.
    std::string Bind(unsigned index, const std::string& kernelName);
    // The kernel calls INDEX KERNELNAME now (where requests for its name look first).
    void Renamed(unsigned index, const std::string& kernelName);
    bool Bound(unsigned index) const;
    // INDEX has gone: its name is free again.
    void Free(unsigned index);
    // The interface NAME is bound to, and its kernel name when last seen.
    bool Find(const std::string& name, unsigned* index, std::string* kernelName) const;

private:
    struct Entry {
        std::string name;
        std::string kernelName;
    };

    mutable std::mutex m_mutex;
    std::map<unsigned, Entry> m_byIndex;
    std::map<std::string, unsigned> m_byName;
};

}  // namespace ce::linuxdev
