// Linked into the test programs of a cross build, whose tests run under user-mode qemu.
// There the kernel cannot start a binary of the target machine by itself, so a test
// program that re-executes itself (GoogleTest's "threadsafe" death tests call execv on
// argv[0]) would fail. This execv starts target binaries through the emulator and hands
// everything else to execve. It runs in a freshly cloned child: system calls only.
#include <elf.h>
#include <unistd.h>

#include "ElfMachine.h"
#include "EmulatorArgv.h"

extern "C" char** environ;

namespace {

#if defined(__arm__)
const unsigned kTargetMachine = EM_ARM;
#elif defined(__aarch64__)
const unsigned kTargetMachine = EM_AARCH64;
#else
const unsigned kTargetMachine = EM_NONE;
#endif

bool IsTargetBinary(const char* path) {
    unsigned machine = support::ElfMachine(path);
    return machine != EM_NONE && machine == kTargetMachine;
}

}  // namespace

extern "C" int execv(const char* path, char* const argv[]) {
    const char* const* emulator = support::kEmulatorArgv;
    const size_t maxArgs = 256;
    if (emulator[0] == nullptr || !IsTargetBinary(path)) return execve(path, argv, environ);

    const char* args[maxArgs];
    size_t count = 0;
    for (size_t i = 0; emulator[i] != nullptr; ++i) args[count++] = emulator[i];
    args[count++] = "-0";
    args[count++] = argv[0] ? argv[0] : path;
    args[count++] = path;
    for (size_t i = 1; argv[0] && argv[i]; ++i) {
        if (count + 1 >= maxArgs) return execve(path, argv, environ);
        args[count++] = argv[i];
    }
    args[count] = nullptr;
    return execve(emulator[0], const_cast<char* const*>(args), environ);
}
