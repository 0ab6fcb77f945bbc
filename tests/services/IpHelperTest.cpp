// GetAdaptersInfo: the buffer protocol and the records it writes.
#include "CleanDevice.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <iphlpapi.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class IpHelperTest : public support::CleanDeviceTest {};

TEST_F(IpHelperTest, ANullSizePointerIsInvalid) {
    IP_ADAPTER_INFO info;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetAdaptersInfo(&info, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetAdaptersInfo(nullptr, nullptr));
}

TEST_F(IpHelperTest, NoAdaptersIsNoData) {
    ce::sim::SetAdapters({});
    ULONG size = 12345;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetAdaptersInfo(nullptr, &size));
    // With no adapters there is no size to report, so the caller's value must survive, unlike in
    // the overflow case.
    EXPECT_EQ(12345u, size);
}

TEST_F(IpHelperTest, ANullOrShortBufferGivesOverflowAndTheSizeNeeded) {
    const ULONG needed = 2 * sizeof(IP_ADAPTER_INFO);
    std::vector<BYTE> buffer(needed, 0xCC);
    struct {
        bool null;
        ULONG size;
    } cases[] = {
        {true, 0}, {true, needed * 4}, {false, 0}, {false, needed - 1}, {false, sizeof(IP_ADAPTER_INFO)}};
    for (const auto& c : cases) {
        ULONG size = c.size;
        EXPECT_EQ(
            static_cast<DWORD>(ERROR_BUFFER_OVERFLOW),
            GetAdaptersInfo(c.null ? nullptr : reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size));
        EXPECT_EQ(needed, size) << c.null << " " << c.size;
    }
    for (BYTE b : buffer) ASSERT_EQ(0xCC, b) << "nothing written";
}

TEST_F(IpHelperTest, RecordsAreFilledAndChainedInsideTheBuffer) {
    ULONG size = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetAdaptersInfo(nullptr, &size));
    // The 100 spare bytes are included in the size passed in, so the call is free to use them and
    // the last loop can show that it does not.
    std::vector<BYTE> buffer(size + 100, 0xCC);
    ULONG given = static_cast<ULONG>(buffer.size());
    auto* first = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetAdaptersInfo(first, &given));

    const std::vector<ce::AdapterInfo> expected = ce::sim::Adapters();
    ASSERT_EQ(2u, expected.size());
    const IP_ADAPTER_INFO* record = first;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(nullptr, record);
        // Records lie back to back in list order, so each Next must point exactly one
        // IP_ADAPTER_INFO further on.
        ASSERT_EQ(reinterpret_cast<const BYTE*>(first) + i * sizeof(IP_ADAPTER_INFO),
                  reinterpret_cast<const BYTE*>(record));
        const ce::AdapterInfo& a = expected[i];
        EXPECT_STREQ(a.name.c_str(), record->AdapterName);
        EXPECT_STREQ(a.description.c_str(), record->Description);
        EXPECT_EQ(6u, record->AddressLength);
        EXPECT_EQ(0, std::memcmp(a.mac.data(), record->Address, 6));
        // Indexes count from 1: the first adapter has Index 1, the second 2.
        EXPECT_EQ(static_cast<DWORD>(i + 1), record->Index);
        EXPECT_EQ(a.type, record->Type);
        EXPECT_STREQ(a.ipAddress.c_str(), record->IpAddressList.IpAddress.String);
        EXPECT_STREQ(a.ipMask.c_str(), record->IpAddressList.IpMask.String);
        EXPECT_EQ(nullptr, record->IpAddressList.Next);
        // Points at the address node inside the same record, not at a separate allocation.
        EXPECT_EQ(&record->IpAddressList, record->CurrentIpAddress);
        EXPECT_STREQ(a.gateway.c_str(), record->GatewayList.IpAddress.String);
        record = record->Next;
    }
    EXPECT_EQ(nullptr, record) << "the last Next is null";
    EXPECT_EQ(static_cast<DWORD>(MIB_IF_TYPE_ETHERNET), first->Type);
    EXPECT_EQ(static_cast<DWORD>(IF_TYPE_IEEE80211), first->Next->Type);
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(0xCC, buffer[i]) << "past the records";
}

TEST_F(IpHelperTest, AnAdapterAtD4IsListedUnlessItsProfileSaysOtherwise) {
    for (bool listed : {true, false}) {
        std::vector<ce::AdapterInfo> adapters = ce::sim::Adapters();
        adapters[0].power = D4;
        adapters[0].listedAtD4 = listed;
        ce::sim::SetAdapters(adapters);
        ULONG size = 0;
        EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetAdaptersInfo(nullptr, &size));
        // The first adapter is at D4 in both passes; only listedAtD4 changes the count, from two
        // records to one.
        EXPECT_EQ((listed ? 2 : 1) * sizeof(IP_ADAPTER_INFO), size);
    }
}

TEST_F(IpHelperTest, LongNamesAreCutToTheirFields) {
    ce::AdapterInfo a;
    a.name = std::string(400, 'N');
    a.description = std::string(400, 'D');
    ce::sim::SetAdapters({a});
    IP_ADAPTER_INFO info;
    ULONG size = sizeof info;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetAdaptersInfo(&info, &size));
    // One byte less than the field, since the terminating zero has to fit as well.
    EXPECT_EQ(sizeof info.AdapterName - 1, std::strlen(info.AdapterName));
    EXPECT_EQ(sizeof info.Description - 1, std::strlen(info.Description));
}

TEST_F(IpHelperTest, FaultsComeBackUnchanged) {
    using ce::test::FaultStage;
    ce::test::FailNext("GetAdaptersInfo", ERROR_NOT_ENOUGH_MEMORY, 1, FaultStage::AfterArgumentChecks, 1);
    ULONG size = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetAdaptersInfo(nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetAdaptersInfo(nullptr, nullptr))
        << "the checks come first";
    size = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetAdaptersInfo(nullptr, &size));
    EXPECT_EQ(0u, size) << "nothing written";
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetAdaptersInfo(nullptr, &size));

    IP_ADAPTER_INFO info{};
    size = sizeof info;
    ce::test::FailNext("GetAdaptersInfo", ERROR_SUCCESS, ce::test::kEveryCall,
                       FaultStage::AfterArgumentChecks);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetAdaptersInfo(&info, &size));
        EXPECT_EQ(0, info.AdapterName[0]) << "a success that wrote nothing";
    }
    ce::test::ClearFaults();

    ce::test::FailNext("GetAdaptersInfo", ERROR_GEN_FAILURE);
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetAdaptersInfo(nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetAdaptersInfo(nullptr, &size));
}

}  // namespace
