// A scratch directory for the sockets and files of a test.
#pragma once

#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace support {

// A fresh directory under /tmp for sockets and files, removed with its files.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) m_path = pattern;
    }
    ~ScratchDir() {
        if (m_path.empty()) return;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") ::unlink(File(name).c_str());
            }
            ::closedir(dir);
        }
        ::rmdir(m_path.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace support
