// The C run time's start-up: the process's main opens the trace and makes the device
// and the display (a bad CE_SHOWN_FD, CE_TRACE, CE_DEVICE, profile, CE_DISPLAY or
// CE_SCREEN ends the process here with one line and exit code 1),
// starts the control socket when CE_CONTROL is set, then calls the program's
// WinMain and exits with its result. The arguments are handed over as one UTF-16
// command line. A first argument --help or --version is answered here, before any
// of that, since the program itself takes no options: the layer's settings
// (crt/Environment.h) between what the program says of itself.
//
// Before all of it, before even the static initialisers, the process's start makes
// sure of its descriptors (see AtProcessStart).
#include <windows.h>

#include "Environment.h"

#include "base/Escape.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "control/ControlSocket.h"
#include "device/Device.h"
#include "display/DisplaySelection.h"
#include "user/HeadlessDisplay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// What the program says of itself, each optional: a program on the layer defines
// them in a source of its executable (as it defines ce_application_id), since a CE
// program has no Win32 way to say them. Its name and version (else the executable's
// name and the layer's version), a description for the start of --help and notes
// for its end (its exit codes, its manual).
extern "C" {
const char* ce_program_name() __attribute__((weak));
const char* ce_program_version() __attribute__((weak));
const char* ce_program_description() __attribute__((weak));
const char* ce_program_notes() __attribute__((weak));
}

namespace {

// What the process's start found of CE_SHOWN_FD, told in main (after --help and
// --version, like every other setting). Constant-initialised: it is set before any
// dynamic initialiser runs.
enum class ShownFd { Unset, Open, NotANumber, NotOpen, Standard };
ShownFd g_shownFd = ShownFd::Unset;

// CE_SHOWN_FD must name a descriptor the process was started with: a number the
// layer hands out itself (the control socket's, say) would be closed under it at
// the first frame. Nor 0, 1 or 2: closed, the next descriptor opened would take
// its number. Kept from the programs this one starts.
ShownFd CheckShownFd() {
    const char* value = std::getenv("CE_SHOWN_FD");
    if (value == nullptr || *value == '\0') return ShownFd::Unset;
    int fd = -1;
    if (!ce::ParseShownFd(value, &fd)) return ShownFd::NotANumber;
    if (fd <= 2) return ShownFd::Standard;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags == -1) return ShownFd::NotOpen;
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return ShownFd::Open;
}

// Descriptors 0, 1 and 2 are open from here on (a closed one on /dev/null), so
// nothing the process opens later can become one of them: with 2 closed, the
// first socket would be 2, and error lines would go into it.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, and those below are open: this is `fd`. Without
        // a /dev/null there is nothing safe to put there, nor anywhere to say so.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(1);
    }
}

// Runs before the executable's static initialisers (priority 101, the first that
// is not the implementation's; those without one come after it): the program's
// own (it registers a window message) can reach the layer before main, and the
// layer opens the CE_TRACE file at its first traced call. The shared libraries'
// initialisers run earlier still, and open nothing that stays.
__attribute__((constructor(101), used)) void AtProcessStart() {
    g_shownFd = CheckShownFd();  // first: a closed 0, 1 or 2 is not open
    OpenStandardDescriptors();
}

const char* ProgramName(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return "program";
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// The program's value, where it registered a non-empty one.
const char* Registered(const char* (*supplied)(), const char* otherwise) {
    const char* value = supplied != nullptr ? supplied() : nullptr;
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// Lines of text, each indented by `indent`.
void PrintIndented(const char* text, const char* indent) {
    for (const char* line = text; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
        std::printf("%s%.*s\n", indent, static_cast<int>(length), line);
        line += length + (end != nullptr ? 1 : 0);
    }
}

void PrintHelp(const char* name) {
    std::printf("usage: %s [--help | --version]\n", name);
    PrintIndented(Registered(ce_program_description, "A Windows CE program."), "");
    std::printf("It runs on the CE layer for Linux, which takes its settings from the environment:\n");
    for (const ce::crt::Variable& v : ce::crt::kVariables) {
        std::string values;
        for (const char* value : v.values) {
            if (value == nullptr) break;
            values += (values.empty() ? "" : " | ") + std::string(value);
        }
        if (v.defaultValue != nullptr) values += std::string(" (default ") + v.defaultValue + ")";
        std::printf("  %-12s %s\n", v.name, values.c_str());
        PrintIndented(v.help, "               ");
    }
    std::printf("Exit status: the program's result, or 1 when a setting above is refused.\n");
    const char* notes = Registered(ce_program_notes, nullptr);
    if (notes != nullptr) PrintIndented(notes, "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp(Registered(ce_program_name, ProgramName(argv[0])));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", Registered(ce_program_name, ProgramName(argv[0])),
                    Registered(ce_program_version, CE_VERSION));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (g_shownFd != ShownFd::Unset && g_shownFd != ShownFd::Open) {
        const char* reason = g_shownFd == ShownFd::NotOpen
                                 ? "not an open file descriptor (it must be open when the program starts)"
                             : g_shownFd == ShownFd::Standard
                                 ? "a standard descriptor (0, 1 or 2), which must stay open"
                                 : "expected a file descriptor number";
        std::fprintf(stderr, "CE_SHOWN_FD=%s: %s\n", ce::EscapeForLine(std::getenv("CE_SHOWN_FD")).c_str(),
                     reason);
        return 1;
    }
    ce::trace::Enabled();  // a bad CE_TRACE stops the process here, like the others
    ce::TheDevice();
    ce::display::InstallSelection();
    ce::TheDisplay();
    const char* control = std::getenv("CE_CONTROL");
    if (control != nullptr && *control != '\0') {
        std::string error;
        if (!ce::control::StartProcessControl(control, &error)) {
            std::fprintf(stderr, "CE_CONTROL: %s\n", ce::EscapeForLine(error).c_str());
            return 1;
        }
    }

    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += u' ';
        commandLine += ce::text::Utf8ToUtf16(argv[i]);
    }
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOW);

    ce::control::StopProcessControl();
    ce::TheDisplay().Shutdown();
    return result;
}
