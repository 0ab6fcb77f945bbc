// Many objects and threads: nothing leaks, no wake-up is lost.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <msgqueue.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kerneltest;

// Stresses the kernel calls by repetition and contention. The first two tests open and close
// thousands of threads and message queues and compare the live handle count before and after, so a
// single leaked handle shows. The other two run threads against each other, several writers into
// one small queue and two threads over a pair of events. Their waits on the main thread have time
// limits, so a lost wake-up ends as a failed check and not as a hang.
TEST(Stress, ThousandsOfThreadsCreatedAndClosed) {
    size_t live = ce::test::LiveHandleCount();
    constexpr int kBatches = 64, kPerBatch = 64;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<HANDLE> threads;
        for (int i = 0; i < kPerBatch; ++i) {
            HANDLE thread = StartThread([i] { return DWORD(i); });
            ASSERT_NE(nullptr, thread) << "batch " << batch << " thread " << i;
            // Indices 0, 4, 8 and so on lose their handle at once, possibly while the thread still
            // runs: 16 of each 64. The other 48 are waited for and then closed, so both orders of
            // ending and closing are covered.
            if (i % 4 == 0)
                CloseHandle(thread);  // left to end on its own
            else
                threads.push_back(thread);
        }
        for (HANDLE thread : threads) {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
            ASSERT_TRUE(CloseHandle(thread));
        }
    }
    EXPECT_EQ(live, ce::test::LiveHandleCount());
}

TEST(Stress, ThousandsOfQueuesCreatedAndClosed) {
    size_t live = ce::test::LiveHandleCount();
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds pass MSGQUEUE_NOPRECOMMIT and even rounds no flag; the queue holds 4 messages
        // of up to 32 bytes.
        MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), DWORD(i % 2 ? MSGQUEUE_NOPRECOMMIT : 0), 4, 32,
                                   TRUE};
        // Only rounds divisible by 10 use the name. Letters repeat after 130 rounds, so rounds 0
        // and 130 both create "stressa", the second after both handles of the first were closed.
        std::u16string name = u"stress" + std::u16string(1, char16_t(u'a' + i % 26));
        HANDLE reader = CreateMsgQueue(i % 10 == 0 ? name.c_str() : nullptr, &options);
        ASSERT_NE(nullptr, reader) << i;
        options.bReadAccess = FALSE;
        HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
        ASSERT_NE(nullptr, writer) << i;
        ASSERT_TRUE(WriteMsgQueue(writer, &i, sizeof i, 0, 0));
        // The reader's handle is signalled while a message waits, so a zero timeout is enough.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader, 0));
        int value = -1;
        DWORD count = 0, flags = 0;
        ASSERT_TRUE(ReadMsgQueue(reader, &value, sizeof value, &count, 0, &flags));
        ASSERT_EQ(i, value);
        // Odd rounds close the writer with CloseMsgQueue, even rounds with CloseHandle; either
        // must release it.
        ASSERT_TRUE(i % 2 ? CloseMsgQueue(writer) : CloseHandle(writer));
        ASSERT_TRUE(CloseMsgQueue(reader));
    }
    EXPECT_EQ(live, ce::test::LiveHandleCount());
}

TEST(Stress, ConcurrentWritersIntoABoundedQueueKeepEachOnesOrder) {
    constexpr DWORD kWriters = 4, kMessages = 3000;
    // Eight slots for 12000 messages keep the queue filling up, and 8 bytes is exactly the size of
    // the two DWORDs sent.
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 8, 8, TRUE};
    HANDLE reader = CreateMsgQueue(nullptr, &options);
    ASSERT_NE(nullptr, reader);
    std::vector<HANDLE> writers;
    for (DWORD w = 0; w < kWriters; ++w) {
        // Opened here: a read with no writer yet would find the queue broken.
        MSGQUEUEOPTIONS mine = {sizeof(MSGQUEUEOPTIONS), 0, 0, 0, FALSE};
        HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &mine);
        writers.push_back(StartThread([writer, w] {
            // Starts at 1 if the open failed; the loop is then skipped and the exit code reports
            // the failure to the join below.
            DWORD failures = writer == nullptr;
            for (DWORD n = 0; n < kMessages && writer; ++n) {
                DWORD message[2] = {w, n};
                if (!WriteMsgQueue(writer, message, sizeof message, INFINITE, 0)) ++failures;
            }
            CloseMsgQueue(writer);
            return failures;
        }));
    }
    std::vector<DWORD> next(kWriters, 0);
    for (DWORD i = 0; i < kWriters * kMessages; ++i) {
        DWORD message[2] = {}, count = 0, flags = 0;
        ASSERT_TRUE(ReadMsgQueue(reader, message, sizeof message, &count, 10000, &flags)) << GetLastError();
        // Checked first because message[0] indexes next below.
        ASSERT_LT(message[0], kWriters);
        // Writers may interleave freely, but each one's numbers must arrive without gap or repeat.
        // After {2, 0}, next[2] is 1, so {2, 2} arriving before {2, 1} fails.
        ASSERT_EQ(next[message[0]]++, message[1]) << "writer " << message[0];
    }
    for (HANDLE w : writers) EXPECT_EQ(0u, JoinThread(w));
    CloseMsgQueue(reader);
}

TEST(Stress, EventPingPongLosesNoWakeUp) {
    HANDLE ping = AutoEvent(), pong = AutoEvent();
    constexpr DWORD kRounds = 20000;
    HANDLE partner = StartThread([ping, pong] {
        for (DWORD i = 0; i < kRounds; ++i) {
            // On a timeout the exit code is the round that got no ping, which differs from
            // kRounds.
            if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) return i;
            SetEvent(pong);
        }
        return kRounds;
    });
    HANDLE list[2] = {pong, partner};  // the partner ends right after its last pong
    for (DWORD i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, list, FALSE, 10000)) << "round " << i;
    }
    EXPECT_EQ(kRounds, JoinThread(partner));
    CloseHandle(ping);
    CloseHandle(pong);
}
