// The layer's settings are listed once, in crt/Environment.h (which --help prints);
// the manual's ENVIRONMENT section and the table in docs/environment.md must carry
// the same variables with the same values and defaults, so that none of them drifts.
#include "Environment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// `word` stands in `text` on its own: "1" is in "1: one line", not in "10" or "a1".
// A '.', ':', '/' or '-' between letters or digits joins them into one word.
bool HasWord(const std::string& text, const std::string& word) {
    auto joins = [&](std::size_t at, std::size_t next) {
        return at < text.size() &&
               (Alnum(text[at]) || (std::string(".:/-").find(text[at]) != std::string::npos &&
                                    next < text.size() && Alnum(text[next])));
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at > 0 && joins(at - 1, at >= 2 ? at - 2 : text.size());
        bool after = joins(at + word.size(), at + word.size() + 1);
        if (!before && !after) return true;
    }
    return false;
}

// The markup's marks out: scdoc's "*sim:*_PROFILE.json_" reads "sim:PROFILE.json".
std::string Plain(const std::string& text, const std::string& marks) {
    std::string out;
    for (char c : text)
        if (marks.find(c) == std::string::npos) out += c;
    return out;
}

const ce::crt::Variable* Find(const std::string& name) {
    for (const ce::crt::Variable& v : ce::crt::kVariables)
        if (name == v.name) return &v;
    return nullptr;
}

// Every variable of the table in `entries` (name to its text), each value of it and
// its default named there, and no variable there that the table lacks.
void ExpectSame(const std::map<std::string, std::string>& entries, const char* where) {
    for (const ce::crt::Variable& v : ce::crt::kVariables) {
        auto entry = entries.find(v.name);
        if (entry == entries.end()) {
            ADD_FAILURE() << where << " lacks " << v.name;
            continue;
        }
        for (const char* value : v.values) {
            if (value == nullptr) break;
            EXPECT_TRUE(HasWord(entry->second, value))
                << where << ": " << v.name << " without the value " << value << ":\n"
                << entry->second;
        }
        if (v.defaultValue != nullptr) {
            EXPECT_TRUE(HasWord(entry->second, v.defaultValue) && HasWord(entry->second, "default"))
                << where << ": " << v.name << " without its default " << v.defaultValue;
        }
    }
    for (const auto& entry : entries)
        EXPECT_NE(nullptr, Find(entry.first))
            << where << " has " << entry.first << ", which the layer has not";
}

// The manual's entries: a line "*CE_NAME*" and the indented lines after it.
TEST(Environment, TheManualCarriesEveryVariableWithItsValues) {
    std::vector<std::string> lines = Lines(MANUAL_SCD);
    ASSERT_FALSE(lines.empty()) << MANUAL_SCD;
    std::map<std::string, std::string> entries;
    bool inSection = false;
    std::string* current = nullptr;
    for (const std::string& line : lines) {
        if (line.rfind("# ", 0) == 0) {
            inSection = line == "# ENVIRONMENT";
            current = nullptr;
            continue;
        }
        if (!inSection) continue;
        if (line.size() > 5 && line.rfind("*CE_", 0) == 0 && line.back() == '*') {
            current = &entries[line.substr(1, line.size() - 2)];
        } else if (!line.empty() && line[0] != '\t') {
            current = nullptr;  // the section's own text after the entries
        } else if (current != nullptr) {
            *current += Plain(line, "*_") + "\n";
        }
    }
    ASSERT_FALSE(entries.empty()) << "no ENVIRONMENT entries in " << MANUAL_SCD;
    ExpectSame(entries, "the manual");
}

// The reader's table in docs/environment.md: rows "| `CE_NAME` | values | effect |",
// the values in the second column.
TEST(Environment, TheDocsTableHasTheSameValues) {
    std::map<std::string, std::string> rows;
    for (const std::string& line : Lines(ENVIRONMENT_MD)) {
        if (line.rfind("| `CE_", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream in(line.substr(1));
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Plain(cell, "`"));
        ASSERT_GE(cells.size(), 2u) << line;
        std::string name = cells[0];
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        rows[name] = cells[1];
    }
    ASSERT_FALSE(rows.empty()) << "no table of the environment in " << ENVIRONMENT_MD;
    ExpectSame(rows, "docs/environment.md's table");
}

}  // namespace
