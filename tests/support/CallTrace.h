// Reading the layer's call trace back in tests: the exact argument lists of the
// system calls a piece of the program made, from another program's CE_TRACE=FILE
// (ReadTrace) or from this program's own calls (TracedCalls.h).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace call_trace {

struct TraceLine {
    std::string thread;
    std::string call;
};

inline void AddLine(std::vector<TraceLine>& lines, const std::string& text) {
    std::size_t end = text.find("] ");
    if (text.compare(0, 2, "[T") == 0 && end != std::string::npos)
        lines.push_back({text.substr(1, end - 1), text.substr(end + 2)});
}

inline std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) AddLine(lines, text);
    return lines;
}

inline std::vector<TraceLine> Lines(const std::vector<std::string>& texts) {
    std::vector<TraceLine> lines;
    for (const std::string& text : texts) AddLine(lines, text);
    return lines;
}

// One traced call taken apart, for a test that looks at single fields.
struct Call {
    std::string thread;
    std::string function;
    std::vector<std::string> args;  // each as traced: 0x<hex>, a decimal, "text" or NULL
    uint64_t result = 0;
    bool failed = false;
    uint64_t error = 0;                         // with failed
    std::map<std::string, std::string> fields;  // a driver's key=value after the result

    // A hex or decimal argument (a negative decimal as its 64-bit pattern).
    uint64_t Number(std::size_t i) const { return Parse(args.at(i)); }
    // A quoted argument without its quotes and escapes; NULL gives "".
    std::u16string Text(std::size_t i) const { return Unquote(args.at(i)); }
    // A field, as a number or as text; "" for a field the line does not have.
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    uint64_t FieldNumber(const std::string& key) const { return Parse(fields.at(key)); }
    std::u16string FieldText(const std::string& key) const {
        return Has(key) ? Unquote(fields.at(key)) : u"";
    }

    static uint64_t Parse(const std::string& word) {
        if (word.compare(0, 2, "0x") == 0) return std::stoull(word.substr(2), nullptr, 16);
        return static_cast<uint64_t>(std::stoll(word));
    }
    static std::u16string Unquote(const std::string& word) {
        std::u16string text;
        for (std::size_t at = 1; at + 1 < word.size(); ++at) {
            if (word[at] == '\\' && word[at + 1] == 'u') {
                text += static_cast<char16_t>(std::stoul(word.substr(at + 2, 4), nullptr, 16));
                at += 5;
            } else {
                if (word[at] == '\\') ++at;
                text += static_cast<char16_t>(static_cast<unsigned char>(word[at]));
            }
        }
        return text;
    }
};

// Splits `text` from `at` to `end` at each `separator` outside a quoted string.
inline std::vector<std::string> SplitUnquoted(const std::string& text, std::size_t at, std::size_t end,
                                              const std::string& separator) {
    std::vector<std::string> parts;
    std::string part;
    bool quoted = false;
    for (; at < end; ++at) {
        const char c = text[at];
        if (quoted && c == '\\') {
            part += c;
            part += text[++at];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (!quoted && text.compare(at, separator.size(), separator) == 0) {
            parts.push_back(part);
            part.clear();
            at += separator.size() - 1;
            continue;
        }
        part += c;
    }
    parts.push_back(part);
    return parts;
}

// The calls of one function (every function's when `function` is empty), in order.
inline std::vector<Call> CallsOf(const std::vector<TraceLine>& trace, const std::string& function) {
    std::vector<Call> calls;
    for (const TraceLine& line : trace) {
        const std::size_t open = line.call.find('(');
        if (open == std::string::npos) continue;
        Call call;
        call.thread = line.thread;
        call.function = line.call.substr(0, open);
        if (!function.empty() && call.function != function) continue;
        // The arguments end at the last ") = " outside a quoted argument.
        std::vector<std::string> halves = SplitUnquoted(line.call, open + 1, line.call.size(), ") = ");
        if (halves.size() != 2) continue;
        if (!halves[0].empty()) call.args = SplitUnquoted(halves[0], 0, halves[0].size(), ", ");
        std::vector<std::string> words = SplitUnquoted(halves[1], 0, halves[1].size(), " ");
        call.result = Call::Parse(words[0]);
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::size_t equals = words[i].find('=');
            if (equals != std::string::npos)
                call.fields[words[i].substr(0, equals)] = words[i].substr(equals + 1);
        }
        call.failed = call.Has("err");
        if (call.failed) call.error = call.FieldNumber("err");
        calls.push_back(std::move(call));
    }
    return calls;
}

// Matches one trace line against a pattern in which $0 is a null pointer, $P a
// non-null one, $X any hex value, $# any decimal number, $-1 INVALID_HANDLE_VALUE,
// and $A..$Z a handle that must be the same wherever the letter appears.
class CallMatcher {
public:
    bool Match(const std::string& pattern, const std::string& line) {
        std::map<char, std::string> bound = m_bound;
        std::size_t at = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '$') {
                if (at >= line.size() || line[at] != pattern[i]) return false;
                ++at;
                continue;
            }
            if (pattern[i + 1] == '#') {
                ++i;
                std::size_t from = at;
                while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
                if (at == from) return false;
                continue;
            }
            std::string digits;
            if (line.compare(at, 2, "0x") != 0) return false;
            at += 2;
            while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])))
                digits += line[at++];
            const bool pointerWide = digits.size() == 8 || digits.size() == 16;
            char what = pattern[++i];
            if (what == '-') {
                ++i;
                if (!pointerWide || digits.find_first_not_of("fF") != std::string::npos) return false;
            } else if (what == '0') {
                if (!pointerWide || digits.find_first_not_of('0') != std::string::npos) return false;
            } else if (what == 'P') {
                if (digits.empty() || digits.find_first_not_of('0') == std::string::npos) return false;
            } else if (what != 'X') {
                auto found = bound.find(what);
                if (found == bound.end())
                    bound[what] = digits;
                else if (found->second != digits)
                    return false;
            } else if (digits.empty()) {
                return false;
            }
        }
        if (at != line.size()) return false;
        m_bound = bound;
        return true;
    }

private:
    std::map<char, std::string> m_bound;
};

// Expects the thread's calls of the given functions (every thread's when `thread`
// is empty) to be exactly the patterns, one each, in order: a missing, different or
// extra call of a listed function fails; calls of other functions are not looked at.
inline void ExpectCalls(const std::vector<TraceLine>& trace, const std::string& thread,
                        const std::vector<std::string>& functions, const std::vector<std::string>& patterns,
                        CallMatcher& matcher) {
    std::vector<std::string> calls;
    for (const TraceLine& line : trace) {
        if (!thread.empty() && line.thread != thread) continue;
        for (const std::string& function : functions)
            if (line.call.compare(0, function.size() + 1, function + "(") == 0) calls.push_back(line.call);
    }
    const std::string where = thread.empty() ? "any thread" : thread;
    std::string made;
    for (const std::string& call : calls) made += "\n    " + call;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i == calls.size()) {
            ADD_FAILURE() << "no call " << patterns[i] << " on " << where << " after " << i
                          << " calls; the calls were:" << made;
            return;
        }
        if (!matcher.Match(patterns[i], calls[i])) {
            ADD_FAILURE() << "call " << i + 1 << " on " << where << " is " << calls[i] << "\n  expected "
                          << patterns[i] << "; the calls were:" << made;
            return;
        }
    }
    if (calls.size() > patterns.size())
        ADD_FAILURE() << "unexpected call " << calls[patterns.size()] << " on " << where
                      << "; the calls were:" << made;
}

inline std::string Sized(const char* format, std::size_t a, std::size_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

}  // namespace call_trace
