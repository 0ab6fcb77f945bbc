// The ELF machine (e_machine) of a program file, for the test code that starts
// programs in a cross build: one of the target machine runs through the emulator.
// System calls only, so a freshly cloned child may call it.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace support {

// 0 (EM_NONE) when the file cannot be read or is no ELF file.
inline unsigned ElfMachine(const char* path) {
    unsigned char header[EI_NIDENT + 4] = {};  // e_ident, e_type, e_machine
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return EM_NONE;
    ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return EM_NONE;
    return header[EI_DATA] == ELFDATA2LSB ? header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8
                                          : header[EI_NIDENT + 3] | header[EI_NIDENT + 2] << 8;
}

}  // namespace support
