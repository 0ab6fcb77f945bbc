// The control protocol's verbs: the one list that the protocol dispatches from, that
// cectl writes its usage, help and completion words from, and that a test holds the
// manuals to. Plain data on the standard library alone, so that a client (cectl, also
// one built for another machine) includes it without the layer.
#pragma once

#include <cstddef>
#include <string_view>

namespace ce::control {

// The words an argument may be, when they are few; none when it is free text.
struct Words {
    const std::string_view* first = nullptr;
    std::size_t count = 0;
    constexpr const std::string_view* begin() const { return first; }
    constexpr const std::string_view* end() const { return first + count; }
};

template <std::size_t N>
constexpr Words WordsOf(const std::string_view (&words)[N]) {
    return Words{words, N};
}

struct Argument {
    std::string_view name;   // as the manuals write it: ID, NAME, STATE
    std::string_view shown;  // as the usage line writes it: the name, or the words it may be
    Words words;             // what completion offers, and all the protocol takes
};

struct VerbInfo {
    std::string_view name;
    Argument arguments[2];
    std::size_t argumentCount;
    std::string_view summary;  // one line, for cectl --help
    // A client's own option after the arguments (cectl's wait-text), as the manual
    // writes it and the words completion offers for it; none for the protocol's verbs.
    Argument option = {};
};

// In the order of Verb, which names each entry for the dispatcher.
inline constexpr std::string_view kKeyNames[] = {"esc", "enter", "space", "tab"};
inline constexpr std::string_view kPowerStates[] = {"D0", "D1", "D2", "D3", "D4"};

enum Verb : std::size_t { kWindows, kClick, kKey, kClose, kAdapters, kPower, kVerbCount };

inline constexpr VerbInfo kVerbs[kVerbCount] = {
    {"windows", {}, 0, "the windows and controls as JSON: id, class, text, ..."},
    {"click", {{"ID", "ID", {}}}, 1, "click the control with this id in the active dialog"},
    {"key", {{"NAME", "esc|enter|space|tab", WordsOf(kKeyNames)}}, 1, "press a key in the active dialog"},
    {"close", {}, 0, "ask the active dialog to close (as its close button)"},
    {"adapters", {}, 0, "the device's network adapters as JSON: name, wireless, power"},
    {"power",
     {{"NAME", "NAME", {}}, {"STATE", "D0..D4", WordsOf(kPowerStates)}},
     2,
     "set an adapter's power state (D4: radio off, D0: on)"},
};

// The most words a request can have: its verb and its arguments.
inline constexpr std::size_t MaxRequestWords() {
    std::size_t most = 0;
    for (const VerbInfo& v : kVerbs)
        if (v.argumentCount > most) most = v.argumentCount;
    return most + 1;
}

// The verb called `name`; nullptr when there is none.
inline constexpr const VerbInfo* FindVerb(std::string_view name) {
    for (const VerbInfo& v : kVerbs)
        if (v.name == name) return &v;
    return nullptr;
}

}  // namespace ce::control
