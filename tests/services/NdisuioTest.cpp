// NDISUIO "UIO1:": the OID query's buffer checks and answers, and the
// notification path (mask, replace, cancel, close, full queue).
#include "CleanDevice.h"
#include "TracedCalls.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <msgqueue.h>
#include <ntddndis.h>
#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the simulated NDISUIO device through DeviceIoControl, both for SSID queries and for power
// notifications. The fixture opens one device handle per test. A notification test creates a
// message queue, registers it on a device handle with a mask of types, changes an adapter's power
// with SetPower and then drains the queue. Drain does not wait, so these tests depend on the
// messages being in the queue when SetPower returns. A registration belongs to the device handle
// and lasts until it is replaced, cancelled or the handle is closed.
const DWORD kHeader = offsetof(NDISUIO_QUERY_OID, Data);
// Slightly more than an answer needs: the SSID structure is 36 bytes and starts at kHeader, while
// sizeof(NDISUIO_QUERY_OID) also counts the Data field itself.
const DWORD kSsidRequest = sizeof(NDISUIO_QUERY_OID) + sizeof(NDIS_802_11_SSID);

class NdisuioTest : public support::CleanDeviceTest {
protected:
    void SetUp() override {
        CleanDeviceTest::SetUp();
        m_device = CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_device);
    }
    void TearDown() override {
        if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
        CleanDeviceTest::TearDown();
    }

    // Creates the read end of a queue whose messages hold one notification each. A maximum of 0
    // sets no limit on their number. The caller closes it with CloseMsgQueue.
    static HANDLE NewQueue(DWORD maxMessages = 0) {
        MSGQUEUEOPTIONS options = {};
        options.dwSize = sizeof options;
        options.dwFlags = MSGQUEUE_NOPRECOMMIT;
        options.dwMaxMessages = maxMessages;
        options.cbMaxMessage = sizeof(NDISUIO_DEVICE_NOTIFICATION);
        options.bReadAccess = TRUE;
        return CreateMsgQueue(nullptr, &options);
    }

    BOOL Request(HANDLE queue, DWORD types, DWORD size = sizeof(NDISUIO_REQUEST_NOTIFICATION)) {
        NDISUIO_REQUEST_NOTIFICATION request = {queue, types};
        return DeviceIoControl(m_device, IOCTL_NDISUIO_REQUEST_NOTIFICATION, &request, size, nullptr, 0,
                               nullptr, nullptr);
    }

    // Every message waiting in the queue, by type.
    static std::vector<DWORD> Drain(HANDLE queue) {
        std::vector<DWORD> types;
        NDISUIO_DEVICE_NOTIFICATION message;
        DWORD read = 0, flags = 0;
        // The timeout of 0 makes the read fail as soon as the queue is empty, which ends the loop.
        // Reading removes the messages, so a second Drain sees only what came later.
        while (ReadMsgQueue(queue, &message, sizeof message, &read, 0, &flags)) {
            EXPECT_EQ(sizeof message, read);
            types.push_back(message.dwNotificationType);
        }
        return types;
    }

    HANDLE m_device = INVALID_HANDLE_VALUE;
};

TEST_F(NdisuioTest, OnlyInstanceOneExists) {
    // A marker value: if it is still there after the call, the call failed without setting an
    // error of its own.
    SetLastError(0xdeadbeef);
    HANDLE other = CreateFileW(u"UIO2:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    EXPECT_EQ(INVALID_HANDLE_VALUE, other);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// Selects the device name that the query points to. Null, Unterminated and WideUnit are malformed
// variants built in the test body.
enum class Name { Wireless, Wired, Unknown, Null, Unterminated, WideUnit };

// One query and its expected outcome. The power fields are applied to the adapters marked wireless
// only, and the two sizes are what the call is told, not what the buffer really holds.
struct QueryCase {
    // Also becomes the test's name, with every character other than a letter or digit turned into
    // an underscore, so two cases must not differ in punctuation alone.
    const char* what;
    Name name;
    NDIS_OID oid;
    DWORD inSize;
    DWORD outSize;
    DWORD wirelessPower;
    bool wirelessListedAtD4;
    DWORD error;  // ERROR_SUCCESS: the call succeeds
};

const QueryCase kQueryCases[] = {
    // what                        name                oid               in                outSize power
    // listed error
    {"associated at D0", Name::Wireless, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true,
     ERROR_SUCCESS},
    {"at D3 still answers", Name::Wireless, OID_802_11_SSID, kSsidRequest, kSsidRequest, D3, true,
     ERROR_SUCCESS},
    {"listed at D4", Name::Wireless, OID_802_11_SSID, kSsidRequest, kSsidRequest, D4, true,
     ERROR_GEN_FAILURE},
    {"gone at D4", Name::Wireless, OID_802_11_SSID, kSsidRequest, kSsidRequest, D4, false,
     ERROR_FILE_NOT_FOUND},
    {"wired adapter", Name::Wired, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true,
     ERROR_NOT_SUPPORTED},
    {"unknown adapter", Name::Unknown, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true,
     ERROR_FILE_NOT_FOUND},
    {"unit above 0xFF", Name::WideUnit, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true,
     ERROR_FILE_NOT_FOUND},
    {"null name", Name::Null, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true, ERROR_INVALID_PARAMETER},
    {"unterminated name", Name::Unterminated, OID_802_11_SSID, kSsidRequest, kSsidRequest, D0, true,
     ERROR_INVALID_PARAMETER},
    {"unknown OID", Name::Wireless, 0x00010101, kSsidRequest, kSsidRequest, D0, true, ERROR_NOT_SUPPORTED},
    {"input shorter than header", Name::Wireless, OID_802_11_SSID, kHeader - 1, kSsidRequest, D0, true,
     ERROR_INVALID_PARAMETER},
    {"output shorter than header", Name::Wireless, OID_802_11_SSID, kSsidRequest, kHeader - 1, D0, true,
     ERROR_INVALID_PARAMETER},
    {"answer room one short", Name::Wireless, OID_802_11_SSID, kSsidRequest, kHeader + 35, D0, true,
     ERROR_INSUFFICIENT_BUFFER},
    {"room checked before adapter", Name::Unknown, OID_802_11_SSID, kSsidRequest, kHeader, D0, true,
     ERROR_INSUFFICIENT_BUFFER},
    {"larger room is fine", Name::Wireless, OID_802_11_SSID, kSsidRequest, kSsidRequest + 9, D0, true,
     ERROR_SUCCESS},
};

// GoogleTest finds this by argument type and prints the description in place of the raw bytes of
// the structure.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.what; }

class QueryOidTest : public NdisuioTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryOidTest, ChecksItsBuffersAndAnswersAtData) {
    const QueryCase& c = GetParam();
    std::vector<ce::AdapterInfo> adapters = ce::sim::Adapters();
    for (ce::AdapterInfo& a : adapters) {
        if (!a.wireless) continue;
        a.power = c.wirelessPower;
        a.listedAtD4 = c.wirelessListedAtD4;
    }
    ce::sim::SetAdapters(adapters);

    std::vector<WCHAR> name;
    const char* narrow = c.name == Name::Wired     ? ce::sim::kWiredName
                         : c.name == Name::Unknown ? "NE2000"
                                                   : ce::sim::kWirelessName;
    for (const char* p = narrow; *p; ++p) name.push_back(static_cast<WCHAR>(*p));
    if (c.name == Name::WideUnit) name[0] = 0x0141;
    if (c.name == Name::Unterminated)
        name.assign(MAX_PATH, u'A');
    else
        name.push_back(0);

    std::vector<BYTE> buffer(std::max(c.inSize, c.outSize) + 16, 0xCC);
    NDISUIO_QUERY_OID request;
    std::memset(&request, 0, sizeof request);
    request.Oid = c.oid;
    request.ptcDeviceName = c.name == Name::Null ? nullptr : name.data();
    std::memcpy(buffer.data(), &request, kHeader);
    std::memset(buffer.data() + kHeader, 0, buffer.size() - kHeader);

    DWORD returned = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    BOOL ok = DeviceIoControl(m_device, IOCTL_NDISUIO_QUERY_OID_VALUE, buffer.data(), c.inSize, buffer.data(),
                              c.outSize, &returned, nullptr);
    if (c.error != ERROR_SUCCESS) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(0u, returned);
        return;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(kHeader + sizeof(NDIS_802_11_SSID), returned);
    NDIS_802_11_SSID answer;
    std::memcpy(&answer, buffer.data() + kHeader, sizeof answer);
    ASSERT_EQ(std::strlen(ce::sim::kWirelessSsid), answer.SsidLength);
    EXPECT_EQ(0, std::memcmp(ce::sim::kWirelessSsid, answer.Ssid, answer.SsidLength));
    for (size_t i = answer.SsidLength; i < sizeof answer.Ssid; ++i) EXPECT_EQ(0, answer.Ssid[i]);
    EXPECT_EQ(0, std::memcmp(&request, buffer.data(), kHeader)) << "header kept";
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryOidTest, ::testing::ValuesIn(kQueryCases),
                         [](const ::testing::TestParamInfo<QueryCase>& paramInfo) {
                             std::string name;
                             for (const char* p = paramInfo.param.what; *p; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(NdisuioTest, NullBuffersAndUnknownCodesAreRefused) {
    struct {
        DWORD code;
        bool nullIn;
        bool nullOut;
        DWORD error;
    } cases[] = {
        {IOCTL_NDISUIO_QUERY_OID_VALUE, true, false, ERROR_INVALID_PARAMETER},
        {IOCTL_NDISUIO_QUERY_OID_VALUE, false, true, ERROR_INVALID_PARAMETER},
        {IOCTL_NDISUIO_REQUEST_NOTIFICATION, true, true, ERROR_INVALID_PARAMETER},
        {CTL_CODE(FILE_DEVICE_NETWORK, 0x2FF, METHOD_BUFFERED, FILE_ANY_ACCESS), false, false,
         ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> buffer(kSsidRequest, 0);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(DeviceIoControl(m_device, c.code, c.nullIn ? nullptr : buffer.data(), kSsidRequest,
                                     c.nullOut ? nullptr : buffer.data(), kSsidRequest, nullptr, nullptr));
        EXPECT_EQ(c.error, GetLastError()) << std::hex << c.code;
    }
}

TEST_F(NdisuioTest, ARequestWithABadQueueOrShortInputFailsAndSendsNothing) {
    HANDLE queue = NewQueue();
    ASSERT_NE(nullptr, queue);
    // A live handle of the wrong kind, to show that the request checks more than whether the
    // handle exists.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = NewQueue();
    // Closed only after the queue and the event exist, so neither of them can have been given the
    // freed handle value.
    CloseMsgQueue(closed);
    struct {
        HANDLE queue;
        DWORD size;
        DWORD error;
    } cases[] = {
        {closed, sizeof(NDISUIO_REQUEST_NOTIFICATION), ERROR_INVALID_HANDLE},
        {event, sizeof(NDISUIO_REQUEST_NOTIFICATION), ERROR_INVALID_HANDLE},
        {nullptr, sizeof(NDISUIO_REQUEST_NOTIFICATION), ERROR_INVALID_HANDLE},
        {queue, sizeof(NDISUIO_REQUEST_NOTIFICATION) - 1, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        // 0x600 is the power-up type 0x200 together with the power-down type 0x400.
        EXPECT_FALSE(Request(c.queue, 0x600, c.size));
        EXPECT_EQ(c.error, GetLastError());
    }
    // Would put a power-down record in the queue if the request with the short input, the one case
    // that names this queue, had been registered after all.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
    EXPECT_TRUE(Drain(queue).empty());
    CloseHandle(event);
    CloseMsgQueue(queue);
}

TEST_F(NdisuioTest, OneRecordPerEventOfTheRequestedTypes) {
    struct {
        DWORD mask;
        std::vector<DWORD> expected;  // after D4, D4 again, D1, D0, D4
    } cases[] = {
        {NDISUIO_NOTIFICATION_DEVICE_POWER_UP | NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN,
         {0x400, 0x200, 0x400}},
        {NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN, {0x400, 0x400}},
        {NDISUIO_NOTIFICATION_DEVICE_POWER_UP, {0x200}},
        {NDISUIO_NOTIFICATION_MEDIA_CONNECT | NDISUIO_NOTIFICATION_BIND, {}},
    };
    for (const auto& c : cases) {
        ce::sim::Reset();
        HANDLE queue = NewQueue();
        ASSERT_TRUE(Request(queue, c.mask)) << GetLastError();
        for (DWORD state : {D4, D4, D1, D0, D4})
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, state));
        EXPECT_EQ(c.expected, Drain(queue)) << std::hex << c.mask;
        EXPECT_TRUE(DeviceIoControl(m_device, IOCTL_NDISUIO_CANCEL_NOTIFICATION, nullptr, 0, nullptr, 0,
                                    nullptr, nullptr));
        CloseMsgQueue(queue);
    }
}

TEST_F(NdisuioTest, TheRecordCarriesTheAdapterNameInUtf16AndZerosElsewhere) {
    std::vector<ce::AdapterInfo> adapters = ce::sim::Adapters();
    // Both last characters are above 0x7F. They must widen to U+00E9 and U+00FF; sign extension of
    // a signed char would give 0xFFE9 and 0xFFFF.
    adapters[1].name = "WLAN\xE9\xFF";
    ce::sim::SetAdapters(adapters);
    HANDLE queue = NewQueue();
    ASSERT_TRUE(Request(queue, 0x600));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower("WLAN\xE9\xFF", D4));

    // Eight bytes longer than a record, so that the count read back is the size of the message and
    // not merely the size of the buffer.
    std::vector<BYTE> bytes(sizeof(NDISUIO_DEVICE_NOTIFICATION) + 8, 0xCC);
    DWORD read = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(queue, bytes.data(), static_cast<DWORD>(bytes.size()), &read, 0, &flags));
    ASSERT_EQ(sizeof(NDISUIO_DEVICE_NOTIFICATION), read);
    NDISUIO_DEVICE_NOTIFICATION message;
    std::memcpy(&message, bytes.data(), sizeof message);
    EXPECT_EQ(static_cast<DWORD>(NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN), message.dwNotificationType);
    const std::u16string expected = u"WLAN\u00E9\u00FF";
    EXPECT_EQ(expected, std::u16string(message.ptcDeviceName));
    // The string comparison above stops at the first zero, so the rest of the name field is
    // checked separately.
    for (size_t i = expected.size(); i < MAX_PATH; ++i) ASSERT_EQ(0, message.ptcDeviceName[i]) << i;
    EXPECT_EQ(0u, message.uiOffsetToStatusBuffer);
    EXPECT_EQ(0u, message.uiStatusBufferSize);
    CloseMsgQueue(queue);
}

TEST_F(NdisuioTest, ASecondRequestReplacesTheFirstAndReleasesItsQueue) {
    HANDLE first = NewQueue();
    HANDLE second = NewQueue();
    ASSERT_TRUE(Request(first, 0x600));
    // Taken while the first registration is active, so it already includes one write end. The
    // count stays equal only if replacing the request closes the old end as it opens the new one.
    const size_t withFirst = ce::test::LiveHandleCount();
    ASSERT_TRUE(Request(second, NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN));
    EXPECT_EQ(withFirst, ce::test::LiveHandleCount()) << "one write end, not two";
    ce::sim::SetPower(ce::sim::kWirelessName, D4);
    ce::sim::SetPower(ce::sim::kWirelessName, D0);
    EXPECT_TRUE(Drain(first).empty());
    // The second mask asks for power-down only, so the switch back to D0 leaves nothing here.
    EXPECT_EQ(std::vector<DWORD>{0x400}, Drain(second));

    // A failed request keeps the one in force.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Request(nullptr, 0x600));
    // The adapter is at D0 and both queues have been drained, so this switch yields exactly one
    // new record, delivered through the request that survived.
    ce::sim::SetPower(ce::sim::kWirelessName, D4);
    EXPECT_EQ(std::vector<DWORD>{0x400}, Drain(second));
    CloseMsgQueue(first);
    CloseMsgQueue(second);
}

TEST_F(NdisuioTest, CancelAndCloseStopTheMessagesAndReleaseTheWriteEnd) {
    HANDLE queue = NewQueue();
    const size_t before = ce::test::LiveHandleCount();
    for (bool viaClose : {false, true}) {
        ASSERT_TRUE(Request(queue, 0x600));
        EXPECT_EQ(before + 1, ce::test::LiveHandleCount());
        if (viaClose) {
            CloseHandle(m_device);
            m_device = INVALID_HANDLE_VALUE;
        } else {
            EXPECT_TRUE(DeviceIoControl(m_device, IOCTL_NDISUIO_CANCEL_NOTIFICATION, nullptr, 0, nullptr, 0,
                                        nullptr, nullptr));
        }
        EXPECT_EQ(before - viaClose, ce::test::LiveHandleCount());
        ce::sim::SetPower(ce::sim::kWirelessName, D4);
        ce::sim::SetPower(ce::sim::kWirelessName, D0);
        EXPECT_TRUE(Drain(queue).empty()) << (viaClose ? "close" : "cancel");
    }
    CloseMsgQueue(queue);
}

TEST_F(NdisuioTest, ACancelWithoutARequestSucceeds) {
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(DeviceIoControl(m_device, IOCTL_NDISUIO_CANCEL_NOTIFICATION, nullptr, 0, nullptr, 0, nullptr,
                                nullptr));
    EXPECT_TRUE(DeviceIoControl(m_device, IOCTL_NDISUIO_CANCEL_NOTIFICATION, nullptr, 0, nullptr, 0, nullptr,
                                nullptr));
}

TEST_F(NdisuioTest, AFullQueueDropsAndCountsWithoutBlocking) {
    // Room for two records against five events: D4 and D0 fill the queue, and the remaining three
    // are dropped. The oldest records are kept, and SetPower succeeds even when a record is lost.
    HANDLE queue = NewQueue(2);
    ASSERT_TRUE(Request(queue, 0x600));
    for (DWORD state : {D4, D0, D4, D0, D4})
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, state));
    EXPECT_EQ(3u, ce::sim::DroppedNotifications());
    EXPECT_EQ((std::vector<DWORD>{0x400, 0x200}), Drain(queue));
    CloseMsgQueue(queue);
}

// The driver writes through the end it keeps, without looking its handle up, but
// each write is still a WriteMsgQueue call: traced, and failed by a fault armed on it.
TEST_F(NdisuioTest, EachRecordIsAWriteMsgQueueCallTracedAndFailedAsOne) {
    HANDLE queue = NewQueue();
    ASSERT_TRUE(Request(queue, 0x600));
    ce::test::ClearTracedCalls();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
    std::vector<call_trace::Call> writes = call_trace::CallsOf("WriteMsgQueue");
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(
        (std::vector<std::string>{writes[0].args[0], writes[0].args[1], "532", "0x00000000", "0x00000000"}),
        writes[0].args);
    EXPECT_EQ(1u, writes[0].result);
    EXPECT_FALSE(writes[0].failed);
    const uint64_t dropped = ce::sim::DroppedNotifications();
    ce::test::FailNext("WriteMsgQueue", ERROR_OUTOFMEMORY);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D0));
    writes = call_trace::CallsOf("WriteMsgQueue");
    ASSERT_EQ(2u, writes.size());
    EXPECT_TRUE(writes[1].failed);
    EXPECT_EQ(static_cast<uint64_t>(ERROR_OUTOFMEMORY), writes[1].error);
    EXPECT_EQ(dropped + 1, ce::sim::DroppedNotifications());
    EXPECT_EQ((std::vector<DWORD>{0x400}), Drain(queue));
    CloseMsgQueue(queue);
}

TEST_F(NdisuioTest, EveryOpenHandleKeepsItsOwnRequest) {
    HANDLE other = CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    HANDLE mine = NewQueue();
    HANDLE theirs = NewQueue();
    ASSERT_TRUE(Request(mine, NDISUIO_NOTIFICATION_DEVICE_POWER_UP));
    NDISUIO_REQUEST_NOTIFICATION request = {theirs, NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN};
    ASSERT_TRUE(DeviceIoControl(other, IOCTL_NDISUIO_REQUEST_NOTIFICATION, &request, sizeof request, nullptr,
                                0, nullptr, nullptr));
    ce::sim::SetPower(ce::sim::kWiredName, D4);
    ce::sim::SetPower(ce::sim::kWiredName, D0);
    CloseHandle(other);
    ce::sim::SetPower(ce::sim::kWiredName, D4);
    EXPECT_EQ(std::vector<DWORD>{0x200}, Drain(mine));
    EXPECT_EQ(std::vector<DWORD>{0x400}, Drain(theirs));
    CloseMsgQueue(mine);
    CloseMsgQueue(theirs);
}

// One thread switches the radio while another keeps opening, requesting and
// closing: a close during a delivery must neither crash nor leak a write end.
TEST_F(NdisuioTest, ClosingWhileEventsAreDeliveredIsSafe) {
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        DWORD state = D4;
        while (!done.load()) {
            ce::sim::SetPower(ce::sim::kWirelessName, state);
            state = state == D4 ? D0 : D4;
        }
    });
    for (int i = 0; i < 300; ++i) {
        HANDLE device = CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
        HANDLE queue = NewQueue(4);
        NDISUIO_REQUEST_NOTIFICATION request = {queue, 0x600};
        EXPECT_TRUE(DeviceIoControl(device, IOCTL_NDISUIO_REQUEST_NOTIFICATION, &request, sizeof request,
                                    nullptr, 0, nullptr, nullptr));
        if (i % 2) CloseMsgQueue(queue);  // the reader goes first, then the device
        CloseHandle(device);
        if (!(i % 2)) CloseMsgQueue(queue);
    }
    done = true;
    switcher.join();
}

// The in-memory trace (CE_TRACE is off here) read back: an argument holds
// whatever it was given, the separators of the line too.
TEST_F(NdisuioTest, TheTraceReadsBackAQuotedNameAsGiven) {
    ce::test::ClearTracedCalls();
    const std::u16string name = u"a, b) = 0x1 err=\"\\\u00e9";
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<call_trace::Call> calls = call_trace::CallsOf("CreateFileW");
    ASSERT_EQ(1u, calls.size());
    ASSERT_EQ(7u, calls[0].args.size());
    EXPECT_EQ(name, calls[0].Text(0));
    EXPECT_EQ(static_cast<uint64_t>(GENERIC_READ), calls[0].Number(1));
    EXPECT_EQ(static_cast<uint64_t>(OPEN_EXISTING), calls[0].Number(4));
    EXPECT_TRUE(calls[0].failed);
    EXPECT_EQ(static_cast<uint64_t>(ERROR_FILE_NOT_FOUND), calls[0].error);
    EXPECT_EQ(1u, calls[0].fields.size()) << "err only";
}

TEST_F(NdisuioTest, TheTraceShowsCodesSizesOidAndName) {
    ce::test::ClearTracedCalls();
    std::vector<BYTE> buffer(kSsidRequest, 0);
    NDISUIO_QUERY_OID request = {};
    request.Oid = OID_802_11_SSID;
    WCHAR name[] = u"AR6K_SD1";
    request.ptcDeviceName = name;
    std::memcpy(buffer.data(), &request, kHeader);
    ASSERT_TRUE(DeviceIoControl(m_device, IOCTL_NDISUIO_QUERY_OID_VALUE, buffer.data(), kSsidRequest,
                                buffer.data(), kSsidRequest, nullptr, nullptr));
    call_trace::CallMatcher matcher;
    call_trace::ExpectCalls(
        call_trace::Traced(), "", {"DeviceIoControl"},
        {call_trace::Sized(
            "DeviceIoControl($D, 0x00120804, $B, %u, $B, %u, 0, $0) = 0x00000001 oid=0x0d010102 "
            "adapter=\"AR6K_SD1\"",
            kSsidRequest, kSsidRequest)},
        matcher);
}

}  // namespace
