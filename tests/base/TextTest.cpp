// The layer's text conversions, one table of edge cases. Each row gives a UTF-8
// byte string, the UTF-16 it stands for, and the Latin-1 bytes it spells (none:
// it spells no Latin-1 name). `Way` says which directions the row holds in.
#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Drives each row of one table through the UTF-8, UTF-16 and Latin-1 conversions in whichever
// directions its Way permits. The Latin-1 converters report failure by their return value, so
// those checks also look at the output string, which must keep its old content when a conversion
// fails. A second, smaller test covers the step from UTF-16 to whole code points.
enum class Way {
    Both,    // well-formed: decodes to utf16 and utf16 encodes back to utf8
    Decode,  // malformed UTF-8: decodes to utf16 (U+FFFD for each bad sequence)
    Encode,  // UTF-16 with a lone surrogate: encodes to utf8 (U+FFFD)
};

struct Row {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    // An optional keeps two cases apart: the empty row spells an empty Latin-1 string, while
    // nullopt means the conversion must fail.
    std::optional<std::string> latin1;
    Way way;
};

const Row kRows[] = {
    {"empty", "", u"", std::string(""), Way::Both},
    {"ASCII", "UIO1:", u"UIO1:", std::string("UIO1:"), Way::Both},
    {"U+00E9", "\xC3\xA9", u"\u00E9", std::string("\xE9"), Way::Both},
    {"U+00FF, the last Latin-1", "\xC3\xBF", u"\u00FF", std::string("\xFF"), Way::Both},
    {"U+0100, the first past Latin-1", "\xC4\x80", u"\u0100", std::nullopt, Way::Both},
    {"U+20AC, three bytes", "\xE2\x82\xAC", u"\u20AC", std::nullopt, Way::Both},
    {"U+1F600, four bytes and a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600", std::nullopt, Way::Both},
    {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", std::nullopt, Way::Both},
    {"overlong NUL", std::string("\xC0\x80", 2), u"\uFFFD\uFFFD", std::nullopt, Way::Decode},
    {"overlong slash, three bytes", "\xE0\x80\xAF", u"\uFFFD", std::nullopt, Way::Decode},
    {"overlong U+FFFF, four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD", std::nullopt, Way::Decode},
    {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD", std::nullopt, Way::Decode},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", std::nullopt, Way::Decode},
    {"a stray continuation byte", "a\x80z", u"a\uFFFDz", std::nullopt, Way::Decode},
    {"truncated two-byte form", "a\xC3", u"a\uFFFD", std::nullopt, Way::Decode},
    {"truncated four-byte form, then ASCII", "\xF0\x9F\x98z", u"\uFFFDz", std::nullopt, Way::Decode},
    {"a Latin-1 byte that is no UTF-8", "caf\xE9", u"caf\uFFFD", std::nullopt, Way::Decode},
    {"lone high surrogate", "a\xEF\xBF\xBD", std::u16string(u"a") + char16_t(0xD83D), std::nullopt,
     Way::Encode},
    {"lone low surrogate, then text", "\xEF\xBF\xBDz", std::u16string(1, char16_t(0xDE00)) + u"z",
     std::nullopt, Way::Encode},
    {"surrogates in the wrong order", "\xEF\xBF\xBD\xEF\xBF\xBD",
     std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, std::nullopt, Way::Encode},
};

TEST(Text, EdgeCases) {
    for (const Row& r : kRows) {
        // An Encode row cannot be decoded back: EF BF BD is well-formed and gives U+FFFD, not the
        // lone surrogate.
        if (r.way != Way::Encode) {
            EXPECT_EQ(r.utf16, ce::text::Utf8ToUtf16(r.utf8)) << r.what;
        }
        // In a Decode row the malformed bytes are already lost: U+FFFD would encode to EF BF BD.
        if (r.way != Way::Decode) {
            EXPECT_EQ(r.utf8, ce::text::Utf16ToUtf8(r.utf16)) << r.what;
        }
        std::string latin1 = "untouched";
        // The short circuit skips the call for Encode rows, whose latin1 field says nothing about
        // their UTF-8 text.
        bool spelled = r.way != Way::Encode && ce::text::Utf8ToLatin1(r.utf8, &latin1);
        if (r.way != Way::Encode) {
            EXPECT_EQ(r.latin1.has_value(), spelled) << r.what;
            // Checks both outcomes at once: for U+0100 the string must still read "untouched",
            // while for the empty row it must have been overwritten with "".
            EXPECT_EQ(r.latin1.value_or("untouched"), latin1) << r.what;
        }
        // Rows with a Latin-1 form are all well-formed, so each direction must hold: byte E9 gives
        // C3 A9 in UTF-8 and the single unit 00E9 in UTF-16.
        if (r.latin1) {
            EXPECT_EQ(r.utf8, ce::text::Latin1ToUtf8(*r.latin1)) << r.what;
            EXPECT_EQ(r.utf16, ce::text::Latin1ToUtf16(*r.latin1)) << r.what;
            std::string narrowed;
            EXPECT_TRUE(ce::text::Utf16ToLatin1(r.utf16, &narrowed)) << r.what;
            EXPECT_EQ(*r.latin1, narrowed) << r.what;
        } else if (r.way == Way::Both) {
            std::string narrowed = "untouched";
            EXPECT_FALSE(ce::text::Utf16ToLatin1(r.utf16, &narrowed)) << r.what;
            EXPECT_EQ("untouched", narrowed) << r.what;
        }
    }
}

TEST(Text, CodePointsOfAPairAndOfALoneSurrogate) {
    EXPECT_EQ(U"\U0001F600z", ce::text::Utf16ToUtf32(u"\U0001F600z"));
    EXPECT_EQ(U"\uFFFDz", ce::text::Utf16ToUtf32(std::u16string(1, char16_t(0xD83D)) + u"z"));
}

}  // namespace
