#include "base/Trace.h"

#include "base/ThreadNumber.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ce::trace {
namespace {

struct Sink {
    Sink() {
        const char* value = std::getenv("CE_TRACE");
        if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0) return;
        if (std::strcmp(value, "1") == 0) {
            file = stderr;
        } else {
            file = std::fopen(value, "a");
            if (file == nullptr) {
                std::fprintf(stderr, "CE_TRACE: cannot open %s for appending\n", value);
                return;
            }
            owned = true;
        }
        on = true;
    }
    ~Sink() {
        if (owned) std::fclose(file);
    }
    FILE* file = nullptr;
    bool owned = false;
    bool on = false;
    std::mutex lock;
};

Sink& TheSink() {
    static Sink* sink = new Sink;  // never destroyed: calls may be traced during exit
    return *sink;
}

void AppendHex(std::string& line, uint64_t v) {
    char buffer[24];
    if (v > 0xFFFFFFFFull)
        std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(v));
    else
        std::snprintf(buffer, sizeof buffer, "0x%08llx", static_cast<unsigned long long>(v));
    line += buffer;
}

}  // namespace

// 0: not yet known, 1: off, 2: on. Read relaxed: the sink it stands for is made
// (under the function-local static's own guard) before the state is published.
std::atomic<int> g_state{0};

bool EnabledSlow() {
    bool on = TheSink().on;
    g_state.store(on ? 2 : 1, std::memory_order_relaxed);
    return on;
}

bool Enabled() {
    int state = g_state.load(std::memory_order_relaxed);
    if (state == 1) return false;
    return state == 2 || EnabledSlow();
}

std::string Begin(const char* function) {
    std::string line = "[T";
    line += std::to_string(::ce::CurrentThreadNumber());
    line += "] ";
    line += function;
    line += "(";
    return line;
}

void Append(std::string& line, const Hex& a) { AppendHex(line, a.value); }

void Append(std::string& line, const Dec& a) { line += std::to_string(a.value); }

void Append(std::string& line, const Str& a) {
    if (a.wide == nullptr && a.narrow == nullptr) {
        line += "NULL";
        return;
    }
    line += '"';
    if (a.narrow != nullptr) {
        for (const char* p = a.narrow; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') line += '\\';
            line += static_cast<char>(c);
        }
    } else {
        for (LPCWSTR p = a.wide; *p; ++p) {
            char16_t c = *p;
            if (c == u'"' || c == u'\\') {
                line += '\\';
                line += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7F) {
                line += static_cast<char>(c);
            } else {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                line += buffer;
            }
        }
    }
    line += '"';
}

void Emit(std::string& line, uint64_t result, bool failed, DWORD error) {
    line += " = ";
    AppendHex(line, result);
    if (failed) {
        line += " err=";
        AppendHex(line, error);
    }
    line += '\n';
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> guard(sink.lock);
    std::fwrite(line.data(), 1, line.size(), sink.file);
    std::fflush(sink.file);
}

}  // namespace ce::trace
