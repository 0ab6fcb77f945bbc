// The folder a fuzzer builds its fixture tree in: in memory where there is a tmpfs
// (every input rewrites files, which ext4 flushes), removed when the fuzzer ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzz {

inline std::filesystem::path MakeScratchTree(const std::string& name) {
    namespace fs = std::filesystem;
    static fs::path root;  // one per fuzzer: removed at exit
    std::string pattern =
        (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/fuzz-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    return root;
}

}  // namespace fuzz
