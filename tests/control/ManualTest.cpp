// The manuals list the verbs the protocol takes and the commands cectl takes, each
// with its arguments, in the table's order: what the table changes, they must follow.
#include "CectlCommands.h"
#include "control/Verbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ce::control::VerbInfo;

struct Entry {
    std::string heading;  // "power NAME STATE", without the markup
    std::string text;     // the paragraph under it
};

std::string Plain(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != '*' && c != '_') out += c;
    return out;
}

// The entries of section `title` in scdoc source: a line in column 0 that starts
// with '*' is a heading, the tab-indented lines after it are its paragraph.
std::vector<Entry> Section(const std::string& path, const std::string& title) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::vector<Entry> entries;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("# ", 0) == 0) {
            inside = line == "# " + title;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("*", 0) == 0)
            entries.push_back({Plain(line), ""});
        else if (line.rfind("\t", 0) == 0 && !entries.empty())
            entries.back().text += line + "\n";
    }
    // A line such as "*cectl*(1) sends these requests" is prose, not a heading.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.text.empty(); }),
        entries.end());
    EXPECT_FALSE(entries.empty()) << path << " has no section " << title;
    return entries;
}

std::string Heading(const VerbInfo& v) {
    std::string out(v.name);
    for (std::size_t i = 0; i < v.argumentCount; ++i) (out += ' ') += v.arguments[i].name;
    if (!v.option.name.empty()) (out += ' ') += v.option.name;
    return out;
}

// The entry describes `v`: its heading, and every word a key may be, or the first and
// last of a range ("*D0* to *D4*").
void ExpectDescribes(const Entry& entry, const VerbInfo& v, const std::string& manual) {
    EXPECT_EQ(Heading(v), entry.heading) << manual;
    for (std::size_t i = 0; i < v.argumentCount; ++i) {
        const ce::control::Words words = v.arguments[i].words;
        if (words.count == 0) continue;
        std::string range =
            "*" + std::string(words.first[0]) + "* to *" + std::string(words.first[words.count - 1]) + "*";
        if (entry.text.find(range) != std::string::npos) continue;
        for (std::string_view word : words)
            EXPECT_TRUE(entry.text.find("*" + std::string(word) + "*") != std::string::npos)
                << manual << ": " << v.name << " does not name " << word << " (nor " << range << ")";
    }
}

TEST(Manual, ProtocolSectionListsTheVerbs) {
    const std::string manual = MAN_DIR "/tarnvale.1.scd";
    std::vector<Entry> entries = Section(manual, "CONTROL PROTOCOL");
    ASSERT_EQ(std::size(ce::control::kVerbs), entries.size()) << manual;
    for (std::size_t i = 0; i < entries.size(); ++i)
        ExpectDescribes(entries[i], ce::control::kVerbs[i], manual);
}

TEST(Manual, CectlListsItsCommands) {
    const std::string manual = MAN_DIR "/cectl.1.scd";
    std::vector<Entry> entries = Section(manual, "COMMANDS");
    std::size_t i = 0;
    cectl::ForEachCommand([&](const VerbInfo& v) {
        if (i < entries.size())
            ExpectDescribes(entries[i], v, manual);
        else
            ADD_FAILURE() << manual << " does not describe " << v.name;
        ++i;
    });
    EXPECT_LE(entries.size(), i) << manual << " describes more commands than cectl has";
}

}  // namespace
