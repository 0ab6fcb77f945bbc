// FindResourceW, LoadResource, LockResource, SizeofResource and
// GetModuleHandleW over module images the tests hand the layer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "ResImage.h"
#include "testing/CeTest.h"
#include "loader/ExecutableModule.h"

using restest::Bytes;
using restest::Entry;
using restest::ResImage;

namespace {

const WORD kRcData = 10;

// The terminating zero is left out, so the resource size equals the length of the text.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class ResourceTest : public ::testing::Test {
protected:
    void TearDown() override {
        ce::loader::SetModuleResourcesForTest(nullptr, 0);
        ce::test::ClearFaults();
    }
    void Use(const Bytes& image) { ce::loader::SetModuleResourcesForTest(image.data(), image.size()); }

    // The data of the resource found, or the last error as "error N".
    std::string Load(LPCWSTR name, LPCWSTR type) {
        // Only a failing FindResourceW is reported with its error. A null from LoadResource passes
        // through LockResource and ends up as "not loaded".
        SetLastError(0xdeadbeef);
        HRSRC found = FindResourceW(GetModuleHandleW(nullptr), name, type);
        if (!found) return "error " + std::to_string(GetLastError());
        HGLOBAL loaded = LoadResource(nullptr, found);
        const char* data = static_cast<const char*>(LockResource(loaded));
        if (!data) return "not loaded";
        // The length comes from SizeofResource because the data has no terminator. A 0-byte
        // resource therefore gives an empty string, which differs from both failure texts.
        return std::string(data, SizeofResource(nullptr, found));
    }
};

// Spells an error the way Load does, so that the two can be compared as strings.
std::string Error(DWORD e) { return "error " + std::to_string(e); }

TEST_F(ResourceTest, ModuleHandleIsFixedAndNamedModulesAreNotFound) {
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(nullptr, self);
    EXPECT_EQ(self, GetModuleHandleW(nullptr));

    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, GetModuleHandleW(u"coredll.dll"));
    EXPECT_EQ(126u, GetLastError());  // ERROR_MOD_NOT_FOUND
}

TEST_F(ResourceTest, ExecutableWithoutResources) {
    // No image is installed here, and the error differs from those for a missing type or name.
    EXPECT_EQ(Error(ERROR_RESOURCE_DATA_NOT_FOUND), Load(MAKEINTRESOURCEW(1), RT_DIALOG));
}

TEST_F(ResourceTest, FindsByOrdinalOrStringWithoutCase) {
    Use(ResImage()
            .Add(kRcData, 1u, 1033, Text("one"))
            .Add(kRcData, u"NAMED", 1033, Text("named"))
            .Add(u"CUSTOM", 7u, 1033, Text("custom"))
            .Add(u"CUSTOM", u"Mixed", 1033, Text("mixed"))
            .Add(kRcData, 2u, 1033, Bytes())
            .bytes());
    // A string of # and digits counts as an ordinal, so "#10" is the type kRcData. Error 1813
    // means the type is missing and 1814 that the type exists but the name does not: ordinal 1
    // exists, yet asking for it as RT_DIALOG gives 1813. NAME and CUSTOMS are near misses that a
    // prefix comparison would wrongly accept.
    const struct {
        LPCWSTR name;
        LPCWSTR type;
        const char* expected;
    } cases[] = {
        {MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData), "one"},
        {u"#1", u"#10", "one"},
        {u"NAMED", MAKEINTRESOURCEW(kRcData), "named"},
        {u"named", MAKEINTRESOURCEW(kRcData), "named"},
        {MAKEINTRESOURCEW(7), u"custom", "custom"},
        {u"mIXED", u"Custom", "mixed"},
        {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(kRcData), ""},
        {u"#2x", MAKEINTRESOURCEW(kRcData), "error 1814"},  // a string, not #2
        {u"NAME", MAKEINTRESOURCEW(kRcData), "error 1814"},
        {MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(kRcData), "error 1814"},
        {MAKEINTRESOURCEW(1), RT_DIALOG, "error 1813"},
        {MAKEINTRESOURCEW(1), u"CUSTOMS", "error 1813"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, Load(c.name, c.type));
    }
}

TEST_F(ResourceTest, PrefersUsEnglishThenNeutral) {
    // Each resource holds its own language id as text, so the result tells which one was chosen.
    // 0x0400 is the neutral language with the default sublanguage and counts as neutral too. 2057
    // is British English: it shares the primary language with 1033 but is not taken in its place.
    // In {0, 1033} the neutral entry comes first and still loses, so the order in the image does
    // not decide.
    const struct {
        std::vector<unsigned> present;
        std::string expected;
    } cases[] = {
        {{1033}, "1033"},
        {{0}, "0"},
        {{1031, 0}, "0"},
        {{0, 1033}, "1033"},
        {{1031, 0x0400}, "1024"},
        {{1031}, Error(ERROR_RESOURCE_LANG_NOT_FOUND)},
        {{2057, 1031}, Error(ERROR_RESOURCE_LANG_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ResImage image;
        for (unsigned language : c.present)
            image.Add(kRcData, 5u, language, Text(std::to_string(language).c_str()));
        Use(image.bytes());
        EXPECT_EQ(c.expected, Load(MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(kRcData)));
    }
}

// Each image is damaged somewhere; the whole image is refused, also the sound
// entry before the damage. The layer reads an exact-size copy, so a read past
// the end shows under AddressSanitizer.
TEST_F(ResourceTest, DamagedImagesFindNothing) {
    const Bytes sound = ResImage().Add(kRcData, 1u, 1033, {1, 2, 3, 4, 5}).bytes();
    const size_t second = 32;  // offset of the entry after the format marker
    auto withWord = [&](size_t offset, uint32_t value) {
        Bytes b = sound;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    auto cut = [&](size_t size) { return Bytes(sound.begin(), sound.begin() + size); };
    auto appended = [&](const Bytes& tail) {
        Bytes b = sound;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // A long string name, and a header size that ends it early.
    auto longName = [&](uint32_t headerSize) {
        Bytes e = Entry(kRcData, u"ABCDEFGHIJKLMN", 1033, {9});
        std::memcpy(&e[4], &headerSize, 4);
        return appended(e);
    };
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"empty image", Bytes()},
        {"shorter than one header", Bytes(sound.begin(), sound.begin() + 20)},
        {"no format marker", Entry(kRcData, 1u, 1033, {1, 2, 3})},
        {"cut inside a header", cut(second + 20)},
        {"cut inside the data", cut(sound.size() - 4)},
        {"header size below the minimum", withWord(second + 4, 16)},
        {"header size past the end", withWord(second + 4, 0xFFFFFFF0u)},
        {"header size not a multiple of four", withWord(second + 4, 34)},
        {"data size past the end", withWord(second, 0xFFFFFFFFu)},
        {"data size one past the end", withWord(second, 9)},
        {"name without its terminator", longName(8 + 4 + 28)},
        {"header without its fixed part", longName(8 + 4 + 32)},
        {"trailing bytes", appended(Bytes(8, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.image);
        EXPECT_EQ(Error(ERROR_RESOURCE_DATA_NOT_FOUND), Load(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData)));
    }
    Use(sound);
    EXPECT_EQ(std::string("\1\2\3\4\5"), Load(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData)));
}

TEST_F(ResourceTest, BadModulesAndHandlesFail) {
    const Bytes image = ResImage().Add(kRcData, 1u, 1033, Text("x")).bytes();
    Use(image);
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData));
    ASSERT_NE(nullptr, found);
    // An arbitrary value that is not this module's handle.
    HMODULE other = reinterpret_cast<HMODULE>(uintptr_t{0x7A000000});

    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, FindResourceW(other, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData)));
    EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
    SetLastError(0xdeadbeef);
    // The resource handle is valid here, so the error can only be about the module.
    EXPECT_EQ(nullptr, LoadResource(other, found));
    EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());

    // Adding 1 to a good handle asks for an entry beyond the single resource in the image.
    const struct {
        const char* what;
        HRSRC handle;
    } bad[] = {
        {"null", nullptr},
        {"never handed out", reinterpret_cast<HRSRC>(uintptr_t{0x00420001})},
        {"index past the table", reinterpret_cast<HRSRC>(reinterpret_cast<uintptr_t>(found) + 1)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(nullptr, LoadResource(nullptr, c.handle));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
        SetLastError(0xdeadbeef);
        // 0 is also the size of an empty resource, so the last error is what marks this as a
        // failure.
        EXPECT_EQ(0u, SizeofResource(nullptr, c.handle));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
    }

    // A handle from before the image was replaced reaches nothing, even when
    // the new image has an entry at the same place.
    Use(image);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, LoadResource(nullptr, found));
    EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
    EXPECT_EQ(nullptr, LockResource(nullptr));
}

TEST_F(ResourceTest, InjectedFaultsFailOnceWithTheGivenError) {
    Use(ResImage().Add(kRcData, 1u, 1033, Text("x")).bytes());
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData));
    ASSERT_NE(nullptr, found);
    const struct {
        const char* function;
        bool (*call)(HRSRC);
    } cases[] = {
        {"FindResourceW",
         [](HRSRC) {
             return FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData)) != nullptr;
         }},
        {"LoadResource", [](HRSRC h) { return LoadResource(nullptr, h) != nullptr; }},
        {"SizeofResource", [](HRSRC h) { return SizeofResource(nullptr, h) != 0; }},
        {"GetModuleHandleW", [](HRSRC) { return GetModuleHandleW(nullptr) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        ce::test::FailNext(c.function, ERROR_NOT_ENOUGH_MEMORY);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(c.call(found));
        EXPECT_EQ(DWORD{ERROR_NOT_ENOUGH_MEMORY}, GetLastError());
        EXPECT_TRUE(c.call(found));
    }
}

// A 0-byte RT_DIALOG loads (non-null, size 0), and a template there has no bytes;
// so has one at the end of a resource. The entry after each is a decoy: its header
// and data read as a one-control template, so a read past the end would show as
// another error than ERROR_INVALID_DATA (its class, U+1030 U+0409, does not exist).
TEST_F(ResourceTest, TemplatesAtTheEndOfAResourceHaveNoBytes) {
    const Bytes item = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0x82, 0, 0, 0, 0, 0};
    const Bytes image = ResImage()
                            .Add(kRcData, 1u, 1033, Text("four"))
                            .Add(u"\x01", 2u, 1033, item)
                            .Add(5u, 129u, 1033, Bytes())  // RT_DIALOG
                            .Add(u"\x01", 3u, 1033, item)
                            .bytes();
    Use(image);
    auto load = [](LPCWSTR name, LPCWSTR type, DWORD* size) {
        HRSRC found = FindResourceW(nullptr, name, type);
        *size = SizeofResource(nullptr, found);
        return static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    };
    DWORD size = 1;
    const BYTE* empty = load(MAKEINTRESOURCEW(129), RT_DIALOG, &size);
    ASSERT_NE(nullptr, empty) << "a 0-byte resource loads";
    EXPECT_EQ(0u, size);
    const BYTE* four = load(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(kRcData), &size);
    ASSERT_NE(nullptr, four);
    ASSERT_EQ(4u, size);
    const struct {
        const char* what;
        const BYTE* at;
    } cases[] = {
        {"0-byte RT_DIALOG", empty},
        {"end of a resource", four + size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0xdeadbeef);
        INT_PTR result = DialogBoxIndirectParamW(
            nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(c.at), nullptr,
            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(DWORD{ERROR_INVALID_DATA}, GetLastError());
    }
}

}  // namespace
