/*
 * Keeps two maps that mirror each other, from index to names and from adapter name to index. Bind
 * and Free change both under one lock, so an index found in m_byName always has its entry in
 * m_byIndex.
 */
#include "device/linux/Names.h"

namespace ce::linuxdev {

std::string Names::Bind(unsigned index, const std::string& kernelName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto bound = m_byIndex.find(index);
    if (bound != m_byIndex.end()) return bound->second.name;
    // If index 3 was bound as "wlan0" and then renamed in the kernel, an index 5 now called
    // "wlan0" gets "" until Free(3).
    if (kernelName.empty() || m_byName.count(kernelName)) return "";
    m_byIndex[index] = {kernelName, kernelName};
    m_byName[kernelName] = index;
    return kernelName;
}

void Names::Renamed(unsigned index, const std::string& kernelName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto bound = m_byIndex.find(index);
    if (bound != m_byIndex.end()) bound->second.kernelName = kernelName;
}

bool Names::Bound(unsigned index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byIndex.count(index) > 0;
}

void Names::Free(unsigned index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto bound = m_byIndex.find(index);
    if (bound == m_byIndex.end()) return;
    // This goes first, because the key is read from the entry that the next line destroys.
    m_byName.erase(bound->second.name);
    m_byIndex.erase(bound);
}

bool Names::Find(const std::string& name, unsigned* index, std::string* kernelName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto bound = m_byName.find(name);
    if (bound == m_byName.end()) return false;
    *index = bound->second;
    *kernelName = m_byIndex.at(bound->second).kernelName;
    return true;
}

}  // namespace ce::linuxdev
