// CWiFiRadio::FindAdapter, QuerySsid and QueryOid on the sim device.
#include "CleanDevice.h"
#include "TracedCalls.h"
#include "RadioTesting.h"
#include "WiFiRadio.h"

#include "services/Driver.h"
#include "services/Ndisuio.h"
#include "testing/CeTest.h"

#include <iphlpapi.h>
#include <ntddndis.h>
#include <nuiouser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace radio_testing;

namespace {

class DiscoveryTest : public support::CleanDeviceTest {
protected:
    // The name a search stored, as the Power Manager is then asked about it;
    // empty when IsEnabled had to search again.
    static std::u16string StoredName(CWiFiRadio& radio) {
        // The trace is emptied first, so that only the calls IsEnabled makes here are looked at.
        // Callers must read what they need from the trace before asking for the stored name.
        ce::test::ClearTracedCalls();
        radio.IsEnabled();
        if (Searches() != 0) return u"";
        std::vector<call_trace::Call> calls = call_trace::CallsOf("GetDevicePower");
        // The question mark stands for an unexpected number of power queries and matches no
        // expected name, so the comparison fails visibly.
        return calls.size() == 1 ? calls[0].Text(0) : u"?";
    }
};

// One adapter list and what a search over it must do. The probed names are in list order and end
// with the adapter that qualifies, or cover the whole list when none does.
struct SearchCase {
    const char* what;
    std::vector<ce::AdapterInfo> adapters;
    std::vector<std::pair<std::string, DWORD>> forced;  // probe results
    const char* stored;                                 // null: none qualifies
    std::vector<std::string> probed;
};

// Adapters probe by their kind unless a result is forced. In the row about 31, E1 is wired and
// fails, W1 is wireless at power 4 and answers 31, which counts as found, so the probes are E1 and
// W1 and W2 is never asked.
std::vector<SearchCase> SearchCases() {
    return {
        {"no adapters", {}, {}, nullptr, {}},
        {"only wired", {Wired("E1"), Wired("E2")}, {}, nullptr, {"E1", "E2"}},
        {"other codes only",
         {Wireless("W1"), Wireless("W2"), Wired("E1")},
         {{"W1", ERROR_NOT_SUPPORTED}, {"W2", ERROR_FILE_NOT_FOUND}},
         nullptr,
         {"W1", "W2", "E1"}},
        {"failing one first, later ones not asked",
         {Wired("E1"), Wireless("W1"), Wireless("W2")},
         {},
         "W1",
         {"E1", "W1"}},
        {"two qualify, the first wins", {Wireless("W1"), Wireless("W2")}, {}, "W1", {"W1"}},
        {"31 qualifies as success does",
         {Wired("E1"), Wireless("W1", 4), Wireless("W2")},
         {},
         "W1",
         {"E1", "W1"}},
        {"a forced 31 on a wired adapter qualifies",
         {Wired("E1"), Wireless("W1")},
         {{"E1", ERROR_GEN_FAILURE}},
         "E1",
         {"E1"}},
        {"a forced 0 qualifies", {Wired("E1")}, {{"E1", ERROR_SUCCESS}}, "E1", {"E1"}},
        {"high bytes widened one to one",
         {Wired("E1"), Wireless("WLAN\x80\xE9\xFF")},
         {},
         "WLAN\x80\xE9\xFF",
         {"E1", "WLAN\x80\xE9\xFF"}},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case's description in place of
// its raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

class SearchTest : public DiscoveryTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, ProbesInListOrderAndStoresTheFirstThatQualifies) {
    const SearchCase& c = GetParam();
    ce::sim::SetAdapters(c.adapters);
    for (const auto& forced : c.forced) ce::sim::ForceSsidResult(forced.first, forced.second);
    // Cleared after the setup, so the probes read below belong to this one search.
    ce::test::ClearTracedCalls();

    CWiFiRadio radio;
    EXPECT_EQ(c.stored != nullptr, radio.FindAdapter());
    std::vector<std::u16string> expected;
    for (const std::string& name : c.probed) expected.push_back(Widen(name));
    // Checked before StoredName, which empties the trace. When no adapter qualifies, IsEnabled
    // inside StoredName searches again and the empty string comes back.
    EXPECT_EQ(expected, ProbedNames());
    EXPECT_EQ(c.stored ? PowerName(c.stored) : u"", StoredName(radio));
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchTest, ::testing::ValuesIn(SearchCases()),
                         [](const ::testing::TestParamInfo<SearchCase>& paramInfo) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ from each other. "two qualify, the
                             // first wins" becomes "two_qualify__the_first_wins". The cast matters
                             // because isalnum is undefined for negative values.
                             std::string name;
                             for (const char* p = paramInfo.param.what; *p; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(DiscoveryTest, TheCallsCarryTheExactCodesSizesAndFlags) {
    ce::test::ClearTracedCalls();
    CWiFiRadio radio;
    ASSERT_TRUE(radio.FindAdapter());

    std::vector<call_trace::Call> opens = call_trace::CallsOf("CreateFileW");
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(static_cast<DWORD>(GENERIC_READ), opens[0].Number(1));
    EXPECT_EQ(static_cast<DWORD>(FILE_SHARE_READ), opens[0].Number(2));

    // The list is fetched in two calls. The first passes no buffer and size 0, and its overflow
    // result delivers the size needed. The second passes a buffer of that size, two records for
    // the two adapters of the default device.
    std::vector<call_trace::Call> lists = call_trace::CallsOf("GetAdaptersInfo");
    ASSERT_EQ(2u, lists.size());
    EXPECT_EQ(0u, lists[0].Number(0)) << "a null buffer";
    EXPECT_EQ(0u, lists[0].Number(1)) << "size on entry";
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), lists[0].result);
    EXPECT_NE(0u, lists[1].Number(0));
    EXPECT_EQ(2 * sizeof(IP_ADAPTER_INFO), lists[1].Number(1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), lists[1].result);

    std::vector<call_trace::Call> queries = call_trace::CallsOf("DeviceIoControl");
    // One query for each adapter: the wired one fails and the wireless one, asked second,
    // qualifies.
    ASSERT_EQ(2u, queries.size());
    for (const call_trace::Call& q : queries) {
        EXPECT_EQ(0x00120804u, q.Number(1));
        // The 36 bytes are the answer, a 4-byte length and 32 bytes of SSID. They come on top of
        // the whole record.
        EXPECT_EQ(sizeof(NDISUIO_QUERY_OID) + 36, q.Number(3));
        EXPECT_EQ(q.Number(3), q.Number(5));
        EXPECT_EQ(q.args[2], q.args[4]) << "one buffer in and out";
        EXPECT_EQ(0x0D010102u, q.FieldNumber("oid"));
    }
    if (sizeof(void*) == 4) {
        // With 4-byte pointers the record takes 12 bytes, and 12 + 36 = 48.
        EXPECT_EQ(48u, queries[0].Number(3));
    }
}

TEST_F(DiscoveryTest, EachFailedStepEndsTheSearch) {
    // A size query must end in ERROR_BUFFER_OVERFLOW to count, so even plain success stops the
    // search after one call. In the last two rows a skip of 1 lets the size query run normally and
    // puts the fault on the listing itself, which makes two calls.
    struct {
        const char* what;
        const char* fail;  // fails at entry with ERROR_FILE_NOT_FOUND, or null
        DWORD listResult;  // the result of one GetAdaptersInfo after its checks, writing nothing
        unsigned skip;     // GetAdaptersInfo calls before it that run normally
        size_t lists;      // GetAdaptersInfo calls made
    } cases[] = {
        {"UIO1: cannot be opened", "CreateFileW", ERROR_SUCCESS, 0, 0},
        {"size query succeeds", nullptr, ERROR_SUCCESS, 0, 1},
        {"size query finds nothing", nullptr, ERROR_NO_DATA, 0, 1},
        {"size query refused", nullptr, ERROR_INVALID_PARAMETER, 0, 1},
        {"listing overflows", nullptr, ERROR_BUFFER_OVERFLOW, 1, 2},
        {"listing fails", nullptr, ERROR_NOT_ENOUGH_MEMORY, 1, 2},
    };
    for (const auto& c : cases) {
        // Every case needs a fresh device, an empty trace and no leftover fault, because the
        // counts below are exact and a fault from an earlier row would hit the wrong call.
        ce::sim::Reset();
        ce::test::ClearFaults();
        if (c.fail)
            ce::test::FailNext(c.fail, ERROR_FILE_NOT_FOUND);
        else
            ce::test::FailNext("GetAdaptersInfo", c.listResult, 1, ce::test::FaultStage::AfterArgumentChecks,
                               c.skip);
        CWiFiRadio radio;
        EXPECT_FALSE(radio.FindAdapter()) << c.what;
        EXPECT_EQ(c.lists, call_trace::CallsOf("GetAdaptersInfo").size()) << c.what;
        EXPECT_TRUE(ProbedNames().empty()) << c.what;
        // The driver handle opened at the start of the search must be closed on each of these
        // early exits too.
        EXPECT_EQ(m_handlesAtStart, ce::test::LiveHandleCount()) << c.what;
    }
}

TEST_F(DiscoveryTest, AFailedSearchKeepsTheNameStoredBefore) {
    CWiFiRadio radio;
    ASSERT_TRUE(radio.FindAdapter());
    // Now no listed adapter qualifies, so the second search fails. A failure must not overwrite
    // the name the first one stored.
    ce::sim::SetAdapters({Wired("E1")});
    EXPECT_FALSE(radio.FindAdapter());
    EXPECT_EQ(PowerName(ce::sim::kWirelessName), StoredName(radio));
}

// QueryOid against the real driver: n + sizeof(NDISUIO_QUERY_OID) sent, exactly n
// bytes copied back, nothing on failure.
TEST_F(DiscoveryTest, QueryOidCopiesBackExactlyTheAnswerSize) {
    HANDLE device = CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    ASSERT_NE(INVALID_HANDLE_VALUE, device);
    const WideString name = Widen(ce::sim::kWirelessName);
    // The answer's size decides how much is asked for. 36 fits the SSID record exactly, 40 leaves
    // four spare bytes, 16 is too small, and the last row asks for an OID the driver does not
    // support.
    struct {
        size_t n;
        ULONG oid;
        DWORD result;
    } cases[] = {
        {36, OID_802_11_SSID, ERROR_SUCCESS},
        {40, OID_802_11_SSID, ERROR_SUCCESS},
        {16, OID_802_11_SSID, ERROR_INSUFFICIENT_BUFFER},
        {36, 0x00010202, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        ce::test::ClearTracedCalls();
        // The 0xAA filling tells bytes that were copied back from bytes that were left alone.
        std::vector<BYTE> answer(c.n, 0xAA);
        EXPECT_EQ(c.result, QueryOid(device, name.c_str(), c.oid, answer));
        ASSERT_EQ(c.n, answer.size());
        std::vector<call_trace::Call> calls = call_trace::CallsOf("DeviceIoControl");
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.n + sizeof(NDISUIO_QUERY_OID), calls[0].Number(3));
        EXPECT_EQ(c.n + sizeof(NDISUIO_QUERY_OID), calls[0].Number(5));
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(std::vector<BYTE>(c.n, 0xAA), answer) << "untouched after a failure";
            continue;
        }
        NDIS_802_11_SSID ssid;
        // Copied out and not cast, as a byte vector holds no SSID object to read in place.
        std::memcpy(&ssid, answer.data(), sizeof ssid);
        EXPECT_EQ(std::strlen(ce::sim::kWirelessSsid), ssid.SsidLength);
        EXPECT_EQ(0, std::memcmp(ce::sim::kWirelessSsid, ssid.Ssid, ssid.SsidLength));
        // Runs only for the 40-byte row. The driver wrote 36 bytes, so bytes 36 to 39 must be the
        // zeros of the request and no longer the 0xAA of the caller's vector.
        for (size_t i = sizeof ssid; i < c.n; ++i) EXPECT_EQ(0, answer[i]) << "from the zeroed request";
    }
    // At D4 the wireless adapter answers ERROR_GEN_FAILURE, the 31 that a search accepts.
    // QuerySsid does not turn it into success, so judging the code is left to its caller.
    ce::sim::SetPower(ce::sim::kWirelessName, 4);
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), QuerySsid(device, name))
        << "QuerySsid passes the code on";
    CloseHandle(device);
}

// A driver that checks the request's layout and answers with a pattern, so the
// copy's offset and length show.
class LayoutFile : public ce::DeviceFile {
public:
    // Input and output are one buffer, so checking the request must come before the pattern is
    // written over it.
    DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD*) override {
        EXPECT_EQ(static_cast<DWORD>(IOCTL_NDISUIO_QUERY_OID_VALUE), code);
        EXPECT_EQ(in, out);
        EXPECT_EQ(inSize, outSize);
        BYTE* bytes = static_cast<BYTE*>(in);
        ULONG oid;
        std::memcpy(&oid, bytes, sizeof oid);
        EXPECT_EQ(0x0D010102u, oid);
        const WCHAR* name;
        // The record holds a pointer to the name, not the text, so the pointer's value is copied
        // out first and then followed.
        std::memcpy(&name, bytes + offsetof(NDISUIO_QUERY_OID, ptcDeviceName), sizeof name);
        EXPECT_EQ(std::u16string(u"AR6K_SD1"), std::u16string(name));
        const size_t data = offsetof(NDISUIO_QUERY_OID, Data);
        for (size_t i = data; i < inSize; ++i) EXPECT_EQ(0, bytes[i]) << "Data is zero when sent";
        // Byte k of Data becomes k + 1, so an answer copied from the wrong offset or with the
        // wrong length differs. Data starts inside the record, so the pattern runs on beyond the
        // bytes the caller asked for. The buffer is filled even when s_result is a failure.
        for (size_t i = data; i < inSize; ++i) bytes[i] = static_cast<BYTE>(i - data + 1);
        return s_result;
    }
    // Static because Open creates the file object inside the driver, where the test has no pointer
    // to it.
    static DWORD s_result;
};
DWORD LayoutFile::s_result = ERROR_SUCCESS;

class LayoutDriver : public ce::Driver {
public:
    std::shared_ptr<ce::DeviceFile> Open(unsigned, DWORD, DWORD, DWORD*) override {
        return std::make_shared<LayoutFile>();
    }
};

TEST_F(DiscoveryTest, QueryOidSendsOidNameAndZeroDataAndCopiesFromData) {
    // Replaces the driver behind "UIO1:" for the whole process, so it must happen before the open
    // below and be undone at the end.
    ce::RegisterDriver("UIO", std::make_shared<LayoutDriver>());
    HANDLE device = CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    std::vector<BYTE> answer(36, 0xAA);
    LayoutFile::s_result = ERROR_SUCCESS;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), QueryOid(device, u"AR6K_SD1", 0x0D010102, answer));
    // A 36-byte answer reads 1 to 36. A copy that began at the record's start would already differ
    // at index 0.
    for (size_t i = 0; i < answer.size(); ++i) EXPECT_EQ(i + 1, answer[i]);

    std::vector<BYTE> kept(8, 0xAA);
    LayoutFile::s_result = 1234;
    EXPECT_EQ(1234u, QueryOid(device, u"AR6K_SD1", 0x0D010102, kept));
    // The driver did write its pattern into the request, so unchanged bytes show that nothing is
    // copied back after a failure.
    EXPECT_EQ(std::vector<BYTE>(8, 0xAA), kept);
    CloseHandle(device);
    // Puts the real driver back for later tests. The checks above are all EXPECTs, which carry on
    // after a failure, so this line is still reached.
    ce::RegisterDriver("UIO", ce::MakeNdisuioDriver());
}

}  // namespace
