// cectl's commands: the control protocol's verbs, each sent as it is typed, and the
// commands cectl makes of them. Its usage, help and completion words come from here,
// and a test holds its manual to it.
#pragma once

#include "control/Verbs.h"

namespace cectl {

using ce::control::VerbInfo;

inline constexpr std::string_view kTimeoutWords[] = {"--timeout"};

// Asks for the windows until a control shows a text.
inline constexpr VerbInfo kWaitText = {
    "wait-text",
    {{"ID", "ID", {}}, {"TEXT", "TEXT", {}}},
    2,
    "wait until control ID shows TEXT (default 5000 ms)",
    {"[--timeout MS]", "[--timeout MS]", ce::control::WordsOf(kTimeoutWords)},
};

// Calls `f` with each command, the protocol's first.
template <class F>
void ForEachCommand(F f) {
    for (const VerbInfo& v : ce::control::kVerbs) f(v);
    f(kWaitText);
}

// The command called `name`; nullptr when there is none.
inline const VerbInfo* FindCommand(std::string_view name) {
    if (name == kWaitText.name) return &kWaitText;
    return ce::control::FindVerb(name);
}

}  // namespace cectl
