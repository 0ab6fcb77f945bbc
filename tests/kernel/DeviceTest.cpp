// Device files: the driver registry, CreateFileW on "XXXn:", DeviceIoControl and
// closing, shown with a test driver.
#include "KernelTest.h"

#include "services/Driver.h"
#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace kerneltest;

namespace {

// Registers a test driver under a three-letter prefix and drives it through CreateFileW,
// DeviceIoControl and CloseHandle. The driver and the files it opens record what reaches them in a
// Counters object they hold by reference, so a test can compare what the caller passed with what
// arrived. That object therefore has to stay alive for as long as a file can still be used or
// destroyed. The fixture registers the driver before each test and unregisters it afterwards, and
// gtest builds a new fixture per test, so the counts start at zero.
constexpr DWORD kReverse = 0x00220004;  // copies the input reversed into the output
constexpr DWORD kFail = 0x00220008;     // fails with ERROR_NOT_READY-like code 21

struct Counters {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    // Goes up when a file object dies without Close having run first; closing a handle has to call
    // Close before the last reference goes.
    std::atomic<int> destroyedUnclosed{0};
    unsigned index = 0;
    DWORD access = 0, share = 0;
    // Buffer addresses from the latest IoControl, kept for comparison with the caller's own
    // pointers.
    void* in = nullptr;
    void* out = nullptr;
};

class TestFile : public ce::DeviceFile {
public:
    explicit TestFile(Counters& counters) : m_counters(counters) {}
    ~TestFile() override {
        if (!m_closed) ++m_counters.destroyedUnclosed;
    }
    // The return value is the error the caller later reads with GetLastError. bytesReturned is
    // written unconditionally on success, so it must point somewhere even when the caller of
    // DeviceIoControl passed no count.
    DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* bytesReturned) override {
        // Recorded before the code is looked at, so refused calls leave a trace too. The
        // overlapped case relies on this: a null `in` proves that the call never got here.
        m_counters.in = in;
        m_counters.out = out;
        if (code == kFail) return 21;
        if (code != kReverse) return ERROR_NOT_SUPPORTED;
        // Nothing is written before this check. With 4 bytes in and room for 2, both the output
        // and the byte count stay untouched.
        if (outSize < inSize) return ERROR_INSUFFICIENT_BUFFER;
        for (DWORD i = 0; i < inSize; ++i)
            static_cast<BYTE*>(out)[i] = static_cast<BYTE*>(in)[inSize - 1 - i];
        *bytesReturned = inSize;
        return ERROR_SUCCESS;
    }
    void Close() override {
        m_closed = true;
        ++m_counters.closes;
    }

private:
    Counters& m_counters;
    bool m_closed = false;
};

class TestDriver : public ce::Driver {
public:
    explicit TestDriver(Counters& counters) : m_counters(counters) {}
    std::shared_ptr<ce::DeviceFile> Open(unsigned index, DWORD access, DWORD shareMode,
                                         DWORD* error) override {
        // Index 9 is refused before anything is counted, which lets OtherNamesAreNotFound expect 0
        // opens although TST9: does reach the driver.
        if (index == 9) {
            *error = ERROR_DEV_NOT_EXIST;
            return nullptr;
        }
        ++m_counters.opens;
        m_counters.index = index;
        m_counters.access = access;
        m_counters.share = shareMode;
        // The file refers to the Counters and not to the driver, so it goes on working after the
        // driver has been replaced.
        return std::make_shared<TestFile>(m_counters);
    }

private:
    Counters& m_counters;
};

class Device : public ::testing::Test {
protected:
    // Registered in lower case and unregistered in upper case: the pair works only if prefixes
    // match regardless of case.
    void SetUp() override { ce::RegisterDriver("tst", std::make_shared<TestDriver>(counters)); }
    void TearDown() override { ce::UnregisterDriver("TST"); }
    static HANDLE Open(LPCWSTR name) {
        return CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           INVALID_HANDLE_VALUE);
    }
    Counters counters;
};

}  // namespace

TEST_F(Device, OpensTheRegisteredDriverByPrefixAndIndex) {
    for (LPCWSTR name : {u"TST1:", u"tst3:", u"TsT0:"}) {
        HANDLE file = Open(name);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_NE(nullptr, file);
        // The digit is the fourth character: for "TST1:" u'1' - u'0' gives 1.
        EXPECT_EQ(unsigned(name[3] - u'0'), counters.index);
        EXPECT_EQ(DWORD(GENERIC_READ), counters.access);
        EXPECT_EQ(DWORD(FILE_SHARE_READ), counters.share);
        EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ(3, counters.opens.load());
    EXPECT_EQ(3, counters.closes.load());
}

TEST_F(Device, OtherNamesAreNotFound) {
    struct {
        const char* what;
        LPCWSTR name;
        DWORD error;
    } cases[] = {
        {"unregistered prefix", u"XYZ1:", ERROR_FILE_NOT_FOUND},
        {"no colon", u"TST1", ERROR_FILE_NOT_FOUND},
        {"two digits", u"TST10:", ERROR_FILE_NOT_FOUND},
        {"two letters", u"TS1:", ERROR_FILE_NOT_FOUND},
        {"digit in prefix", u"T5T1:", ERROR_FILE_NOT_FOUND},
        {"trailing text", u"TST1:x", ERROR_FILE_NOT_FOUND},
        {"a file", u"\\Windows\\tarnvale.txt", ERROR_FILE_NOT_FOUND},
        {"empty", u"", ERROR_FILE_NOT_FOUND},
        {"NULL", nullptr, ERROR_INVALID_PARAMETER},
        {"the driver refuses the index", u"TST9:", ERROR_DEV_NOT_EXIST},
    };
    size_t live = ce::test::LiveHandleCount();
    for (const auto& c : cases) {
        // A value that no call here is expected to set, so an error left over from an earlier row
        // cannot pass for this one.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open(c.name)) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    EXPECT_EQ(live, ce::test::LiveHandleCount());
    EXPECT_EQ(0, counters.opens.load());
}

TEST_F(Device, IoControlPassesCodeAndTheCallersBuffers) {
    HANDLE file = Open(u"TST1:");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    BYTE in[4] = {1, 2, 3, 4};
    BYTE out[8] = {};
    DWORD returned = 0xdeadbeef;
    EXPECT_TRUE(DeviceIoControl(file, kReverse, in, sizeof in, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(4u, returned);
    EXPECT_EQ(0, std::memcmp(out, "\4\3\2\1", 4));
    EXPECT_EQ(static_cast<void*>(in), counters.in);
    EXPECT_EQ(static_cast<void*>(out), counters.out);
    EXPECT_TRUE(DeviceIoControl(file, kReverse, in, sizeof in, out, sizeof out, nullptr, nullptr))
        << "the byte count is optional";

    struct {
        const char* what;
        DWORD code;
        DWORD outSize;
        LPOVERLAPPED overlapped;
        DWORD error;
    } cases[] = {
        {"driver error", kFail, 8, nullptr, 21},
        {"output too small", kReverse, 2, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {"unknown code", 0x00220FFC, 8, nullptr, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        // The driver leaves the count alone when it fails, so the 0 expected below has to come
        // from DeviceIoControl itself.
        returned = 0xdeadbeef;
        EXPECT_FALSE(DeviceIoControl(file, c.code, in, sizeof in, out, c.outSize, &returned, c.overlapped))
            << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
        EXPECT_EQ(0u, returned) << c.what;
    }
    OVERLAPPED overlapped = {};
    // Earlier calls left the address of `in` here; without clearing it the last check could not
    // tell whether the driver was reached.
    counters.in = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeviceIoControl(file, kReverse, in, sizeof in, out, sizeof out, &returned, &overlapped));
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), GetLastError());
    EXPECT_EQ(nullptr, counters.in) << "an overlapped call reached the driver";
    CloseHandle(file);
}

TEST_F(Device, CloseHandleClosesTheInstanceOnce) {
    HANDLE first = Open(u"TST1:");
    HANDLE second = Open(u"TST1:");
    // Opening one name twice gives two instances, each with its own handle and its own Close.
    ASSERT_NE(first, second);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(1, counters.closes.load());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeviceIoControl(first, kReverse, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    // Neither the second close nor the call on the closed handle may run Close again.
    EXPECT_EQ(1, counters.closes.load());
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(2, counters.closes.load());
    EXPECT_EQ(0, counters.destroyedUnclosed.load());
}

TEST_F(Device, ReplacedDriverKeepsItsOpenFiles) {
    HANDLE old = Open(u"TST1:");
    Counters other;
    // Takes over the prefix without unregistering first, while `old` is still open.
    ce::RegisterDriver("TST", std::make_shared<TestDriver>(other));
    HANDLE fresh = Open(u"TST2:");
    // Still 1, as the TST2: open went to the new driver.
    EXPECT_EQ(1, counters.opens.load());
    EXPECT_EQ(1, other.opens.load());
    BYTE in[1] = {7}, out[1] = {};
    EXPECT_TRUE(DeviceIoControl(old, kReverse, in, 1, out, 1, nullptr, nullptr));
    EXPECT_EQ(static_cast<void*>(in), counters.in);
    CloseHandle(old);
    CloseHandle(fresh);
    EXPECT_EQ(1, counters.closes.load());
    EXPECT_EQ(1, other.closes.load());
}

TEST_F(Device, DeviceHandlesAreNotWaitable) {
    HANDLE file = Open(u"TST1:");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(file, 0));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetEvent(file));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    CloseHandle(file);
}
