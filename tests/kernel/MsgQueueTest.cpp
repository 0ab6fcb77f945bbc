// Point-to-point message queues.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <msgqueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace kerneltest;

namespace {

// Covers message queues from creation to closing: option checks, order, limits, blocking, broken
// queues, alerts, names and storage. Most tests build a Pipe, which creates the read end and opens
// the write end from its handle, then send text through one and read it from the other. Threads
// come in where a call has to block, and the time-out of a short wait on the thread handle shows
// that it did. The program's operator new is replaced to count allocations, which the two storage
// tests compare before and after repeated traffic.
std::atomic<long> g_allocations{0};

}  // namespace

// Counts this program's allocations, for the queue's storage test. A sanitizer
// brings its own operator new, which the libraries keep using: there the test
// is skipped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
// The replacement pair is malloc and free underneath; GCC sees the free inlined
// into a delete of new's memory and would call it a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Only the total matters, so no ordering with other memory is needed. The default array form
    // of new calls this one, so arrays are counted as well.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, whereas operator new has to return a distinct block,
    // so 0 becomes 1.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so every form of delete has to end in free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif

namespace {

MSGQUEUEOPTIONS Options(DWORD flags, DWORD maxMessages, DWORD maxMessage, BOOL read) {
    // Zeroed first, then filled by name. dwSize must hold the exact size of the structure, or
    // creating and opening are refused.
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(options);
    options.dwFlags = flags;
    options.dwMaxMessages = maxMessages;
    options.cbMaxMessage = maxMessage;
    options.bReadAccess = read;
    return options;
}

// A queue's two ends, closed at the end of the scope (unless closed before).
struct Pipe {
    // The write end is opened through the reader's handle, so the queue needs no name. If creation
    // fails both handles end up null, which tests check before use where it matters.
    explicit Pipe(DWORD flags = MSGQUEUE_NOPRECOMMIT, DWORD maxMessages = 0, DWORD maxMessage = 64) {
        MSGQUEUEOPTIONS options = Options(flags, maxMessages, maxMessage, TRUE);
        reader = CreateMsgQueue(nullptr, &options);
        // The same options serve for both ends; only the direction changes.
        options.bReadAccess = FALSE;
        writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
    }
    ~Pipe() {
        // Null marks an end that is already closed. A test that closes one itself has to clear the
        // member, or it would be closed a second time here.
        if (reader) CloseMsgQueue(reader);
        if (writer) CloseMsgQueue(writer);
    }
    BOOL Write(const std::string& text, DWORD timeout = 0, DWORD flags = 0) {
        // The interface takes a non-const pointer, hence the cast. Exactly size() bytes are sent,
        // without a terminating zero.
        return WriteMsgQueue(writer, const_cast<char*>(text.data()), DWORD(text.size()), timeout, flags);
    }
    // The message read, or "" with the last error set.
    std::string Read(DWORD timeout = 0, DWORD* flags = nullptr, DWORD size = 64) {
        std::vector<char> buffer(size);
        DWORD count = 0, dummy = 0;
        // The queue refuses a null flags pointer, so a dummy stands in when the caller does not
        // want them. An empty result can only mean failure, because messages of 0 bytes cannot be
        // written.
        if (!ReadMsgQueue(reader, buffer.data(), size, &count, timeout, flags ? flags : &dummy)) return "";
        // Built from the count, so zero bytes inside a message survive.
        return std::string(buffer.data(), count);
    }
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
};

MSGQUEUEINFO Info(HANDLE queue) {
    MSGQUEUEINFO info = {};
    info.dwSize = sizeof(info);
    // A failure is recorded but does not stop the test; the caller then gets whatever the
    // structure holds.
    EXPECT_TRUE(GetMsgQueueInfo(queue, &info));
    return info;
}

}  // namespace

TEST(MsgQueue, RecordLayoutsAreTheCeOnes) {
    // Both records hold 32-bit fields only: the same size on every target.
    EXPECT_EQ(20u, sizeof(MSGQUEUEOPTIONS));
    EXPECT_EQ(16u, offsetof(MSGQUEUEOPTIONS, bReadAccess));
    EXPECT_EQ(28u, sizeof(MSGQUEUEINFO));
    // The two 16-bit counts close the record: 24 bytes of 32-bit fields, then the counts at 24 and
    // 26, which makes 28.
    EXPECT_EQ(24u, offsetof(MSGQUEUEINFO, wNumReaders));
    EXPECT_EQ(26u, offsetof(MSGQUEUEINFO, wNumWriters));
}

TEST(MsgQueue, CreateRefusesBadOptions) {
    struct {
        const char* what;
        DWORD size, flags, maxMessages, maxMessage;
    } cases[] = {
        {"dwSize 0", 0, 0, 0, 16},
        {"dwSize too large", sizeof(MSGQUEUEOPTIONS) + 4, 0, 0, 16},
        {"cbMaxMessage 0", sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 0},
        {"unknown flag", sizeof(MSGQUEUEOPTIONS), 0x4, 0, 16},
    };
    // Taken before the first attempt and compared at the end, so a refused creation that kept a
    // handle would show.
    size_t live = ce::test::LiveHandleCount();
    for (const auto& c : cases) {
        MSGQUEUEOPTIONS options = Options(c.flags, c.maxMessages, c.maxMessage, TRUE);
        // Options() fills in the right size; the row's value replaces it.
        options.dwSize = c.size;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(nullptr, CreateMsgQueue(nullptr, &options)) << c.what;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << c.what;
    }
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, CreateMsgQueue(nullptr, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());

    MSGQUEUEOPTIONS options = Options(0, 0, 16, TRUE);
    // MAX_PATH characters plus the terminator are one more than the limit allows.
    std::u16string longName(MAX_PATH, u'q');
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, CreateMsgQueue(longName.c_str(), &options));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());

    // 0x100000 * 0x1000 is 2^32, which wraps to 0 in 32 bits. Getting ERROR_OUTOFMEMORY here
    // depends on the size being computed in something wider.
    MSGQUEUEOPTIONS huge = Options(0, 0x100000, 0x1000, TRUE);  // 4 GiB reserved up front
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, CreateMsgQueue(nullptr, &huge));
    EXPECT_EQ(DWORD(ERROR_OUTOFMEMORY), GetLastError());
    huge.dwFlags = MSGQUEUE_NOPRECOMMIT;  // allocated as needed instead
    HANDLE queue = CreateMsgQueue(nullptr, &huge);
    EXPECT_NE(nullptr, queue);
    CloseMsgQueue(queue);
    EXPECT_EQ(live, ce::test::LiveHandleCount());
}

TEST(MsgQueue, MessagesKeepOrderAndExactLength) {
    for (DWORD flags : {DWORD(0), DWORD(MSGQUEUE_NOPRECOMMIT)}) {
        Pipe pipe(flags, 8, 64);
        ASSERT_TRUE(pipe.reader && pipe.writer);
        // One byte, exactly cbMaxMessage bytes, and a message with zero bytes in it, whose length
        // has to be given because a literal would stop at the first zero.
        std::vector<std::string> messages = {"a", std::string(64, 'x'), std::string("\0\1\0", 3), "fourth"};
        // Three rounds of four messages make 12, more than the limit of 8, so storage has to be
        // used again.
        for (int round = 0; round < 3; ++round) {  // precommitted buffers are reused
            for (const auto& m : messages) EXPECT_TRUE(pipe.Write(m)) << m.size();
            for (const auto& m : messages) EXPECT_EQ(m, pipe.Read()) << "flags " << flags;
        }
    }
}

TEST(MsgQueue, WrongEndIsAccessDenied) {
    Pipe pipe;
    // Everything apart from the handle is valid, so only the direction of the end can be the
    // reason for the refusal.
    char buffer[8] = "x";
    DWORD count = 0, flags = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReadMsgQueue(pipe.writer, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WriteMsgQueue(pipe.reader, buffer, 1, 0, 0));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(MsgQueue, ReadAndWriteRefuseBadArguments) {
    // The message size of 8 puts the 9-byte write exactly one over the limit.
    Pipe pipe(MSGQUEUE_NOPRECOMMIT, 0, 8);
    char buffer[16] = {};
    DWORD count = 0, flags = 0;
    struct {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"write longer than cbMaxMessage", [&] { return WriteMsgQueue(pipe.writer, buffer, 9, 0, 0); },
         ERROR_INSUFFICIENT_BUFFER},
        {"write of 0 bytes", [&] { return WriteMsgQueue(pipe.writer, buffer, 0, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"write from NULL", [&] { return WriteMsgQueue(pipe.writer, nullptr, 4, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"write with unknown flag", [&] { return WriteMsgQueue(pipe.writer, buffer, 4, 0, 2); },
         ERROR_INVALID_PARAMETER},
        {"read into NULL", [&] { return ReadMsgQueue(pipe.reader, nullptr, 8, &count, 0, &flags); },
         ERROR_INVALID_PARAMETER},
        {"read of 0 bytes", [&] { return ReadMsgQueue(pipe.reader, buffer, 0, &count, 0, &flags); },
         ERROR_INVALID_PARAMETER},
        {"read without count", [&] { return ReadMsgQueue(pipe.reader, buffer, 8, nullptr, 0, &flags); },
         ERROR_INVALID_PARAMETER},
        {"read without flags", [&] { return ReadMsgQueue(pipe.reader, buffer, 8, &count, 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"read of an empty queue, time-out 0",
         [&] { return ReadMsgQueue(pipe.reader, buffer, 8, &count, 0, &flags); }, ERROR_TIMEOUT},
        {"read of an empty queue, time-out 20",
         [&] { return ReadMsgQueue(pipe.reader, buffer, 8, &count, 20, &flags); }, ERROR_TIMEOUT},
    };
    // The calls run here, not while the table is built. The last two rows need an empty queue, so
    // they also depend on the refused writes having queued nothing.
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    EXPECT_EQ(0u, Info(pipe.reader).dwCurrentMessages) << "a refused write queued something";
}

TEST(MsgQueue, SmallReadBufferLeavesTheMessageQueued) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Write("twelve bytes"));
    char buffer[4];
    DWORD count = 0, flags = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReadMsgQueue(pipe.reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    // The count is filled in although the read fails, so a caller can allocate that much and try
    // again.
    EXPECT_EQ(12u, count) << "the size the message needs";
    // The full text comes back, so the failed read neither removed nor shortened the message.
    EXPECT_EQ("twelve bytes", pipe.Read());
}

// A fault armed after the argument checks: a bad call still fails as it would and
// leaves the fault armed; a good one returns the armed result having taken nothing
// from the queue, and a forced success is a read of 0 bytes.
TEST(MsgQueue, AFaultAfterTheArgumentChecksTakesNothingFromTheQueue) {
    struct {
        DWORD armed;
        BOOL result;
        // Count and flags start at 7, so 7 means untouched and 0 means written by the forced
        // success.
        DWORD count;  // written only on success
    } cases[] = {{ERROR_SUCCESS, TRUE, 0}, {ERROR_GEN_FAILURE, FALSE, 7}, {ERROR_OUTOFMEMORY, FALSE, 7}};
    for (const auto& c : cases) {
        Pipe pipe;
        ASSERT_TRUE(pipe.Write("queued"));
        // Armed for a single call. The stage decides that the invalid read just below does not use
        // it up.
        ce::test::FailNext("ReadMsgQueue", c.armed, 1, ce::test::FaultStage::AfterArgumentChecks);
        char buffer[16] = "untouched";
        DWORD count = 7, flags = 7;
        SetLastError(0xdeadbeef);
        // A buffer size of 0 fails the argument check and must report its own error, not the armed
        // one.
        EXPECT_FALSE(ReadMsgQueue(pipe.reader, buffer, 0, &count, 0, &flags)) << c.armed;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << c.armed;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.result, ReadMsgQueue(pipe.reader, buffer, sizeof buffer, &count, 0, &flags)) << c.armed;
        // The last error is compared only for the rows that fail; the forced success promises
        // nothing about it here.
        if (!c.result) {
            EXPECT_EQ(c.armed, GetLastError());
        }
        EXPECT_EQ(c.count, count) << c.armed;
        EXPECT_EQ(c.count, flags) << c.armed;
        // Even the forced success copies no data.
        EXPECT_STREQ("untouched", buffer) << c.armed;
        EXPECT_EQ("queued", pipe.Read()) << c.armed << ": the fault is spent and the message still there";
    }
    // Disarms whatever a failed expectation may have left, so that it cannot disturb a later test.
    ce::test::ClearFaults();
}

TEST(MsgQueue, FullQueue) {
    // Room for two messages, so the third write has to be refused.
    Pipe pipe(0, 2, 16);
    EXPECT_TRUE(pipe.Write("1"));
    EXPECT_TRUE(pipe.Write("2"));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(pipe.Write("3"));
    EXPECT_EQ(DWORD(ERROR_TIMEOUT), GetLastError());
    SetLastError(0xdeadbeef);
    // With a time-out the write waits for room, and since nobody reads it ends in the same error.
    EXPECT_FALSE(pipe.Write("3", 20));
    EXPECT_EQ(DWORD(ERROR_TIMEOUT), GetLastError());
    EXPECT_EQ("1", pipe.Read());
    // One read frees one place, and the refused attempts have left no "3" behind: the reads below
    // find just "2" and "3".
    EXPECT_TRUE(pipe.Write("3"));
    EXPECT_EQ("2", pipe.Read());
    EXPECT_EQ("3", pipe.Read());
}

TEST(MsgQueue, BlockedWriteCompletesWhenAReaderMakesRoom) {
    Pipe pipe(0, 1, 16);
    ASSERT_TRUE(pipe.Write("first"));
    HANDLE writer = pipe.writer;
    HANDLE thread = StartThread([writer] {
        char text[] = "second";
        return DWORD(WriteMsgQueue(writer, text, 6, INFINITE, 0));
    });
    // A time-out means the thread has not ended, so its write is still waiting for the single
    // place to become free.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 30)) << "a write into a full queue did not wait";
    EXPECT_EQ("first", pipe.Read());
    EXPECT_EQ(DWORD(TRUE), JoinThread(thread));
    // Read after the join, when the write is known to have finished, so a time-out of 0 is enough.
    EXPECT_EQ("second", pipe.Read());
}

TEST(MsgQueue, BrokenQueues) {
    // Which side is left, whether the queue allows that, and what the other side sees.
    struct {
        const char* what;
        DWORD flags;
        bool closeWriter;  // else the reader is closed
        bool queued;       // a message was written before the close
        // Looked at only in rows that close the writer; writeError counts only in rows that close
        // the reader.
        DWORD readError;   // for a read of an empty queue (time-out 0)
        DWORD writeError;  // for a write (time-out 0)
    } cases[] = {
        {"no writer", MSGQUEUE_NOPRECOMMIT, true, false, ERROR_PIPE_NOT_CONNECTED, 0},
        {"no writer, allowed", MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN, true, false, ERROR_TIMEOUT, 0},
        {"no writer, message left", MSGQUEUE_NOPRECOMMIT, true, true, ERROR_PIPE_NOT_CONNECTED, 0},
        {"no reader", MSGQUEUE_NOPRECOMMIT, false, false, 0, ERROR_PIPE_NOT_CONNECTED},
        {"no reader, allowed", MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN, false, false, 0, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        Pipe pipe(c.flags);
        if (c.queued) {
            ASSERT_TRUE(pipe.Write("left"));
        }
        // A reference to the member itself, so clearing it below keeps the Pipe's destructor from
        // closing that end again.
        HANDLE& closed = c.closeWriter ? pipe.writer : pipe.reader;
        ASSERT_TRUE(CloseMsgQueue(closed));
        closed = nullptr;
        if (c.closeWriter) {
            // A message written before the writer left can still be read. The error appears only
            // once the queue is empty.
            if (c.queued) {
                EXPECT_EQ("left", pipe.Read()) << c.what;
            }
            SetLastError(0xdeadbeef);
            EXPECT_EQ("", pipe.Read()) << c.what;
            EXPECT_EQ(c.readError, GetLastError()) << c.what;
        } else {
            SetLastError(0xdeadbeef);
            // With broken queues allowed, a write succeeds although no reader exists, which the
            // row expresses as ERROR_SUCCESS.
            EXPECT_EQ(c.writeError == ERROR_SUCCESS, pipe.Write("x") != FALSE) << c.what;
            if (c.writeError != ERROR_SUCCESS) {
                EXPECT_EQ(c.writeError, GetLastError()) << c.what;
            }
        }
    }
}

TEST(MsgQueue, BlockedCallsFailWhenTheOtherSideLeaves) {
    {
        Pipe pipe;
        HANDLE reader = pipe.reader;
        HANDLE thread = StartThread([reader] {
            char buffer[8];
            DWORD count = 0, flags = 0;
            // The last error belongs to the thread that failed, so it travels back as the exit
            // code, with 0 standing for an unexpected success.
            return ReadMsgQueue(reader, buffer, 8, &count, INFINITE, &flags) ? DWORD(0) : GetLastError();
        });
        // Confirms that the read is blocked before the writer goes; otherwise the error could come
        // from a read that started on a broken queue.
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 30)) << "the read did not wait";
        CloseMsgQueue(pipe.writer);
        pipe.writer = nullptr;
        EXPECT_EQ(DWORD(ERROR_PIPE_NOT_CONNECTED), JoinThread(thread));
    }
    {
        // One place, filled by the next write, so the thread's write has to wait.
        Pipe pipe(0, 1, 8);
        ASSERT_TRUE(pipe.Write("full"));
        HANDLE writer = pipe.writer;
        HANDLE thread = StartThread([writer] {
            char text[] = "more";
            return WriteMsgQueue(writer, text, 4, INFINITE, 0) ? DWORD(0) : GetLastError();
        });
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 30)) << "the write did not wait";
        CloseMsgQueue(pipe.reader);
        pipe.reader = nullptr;
        EXPECT_EQ(DWORD(ERROR_PIPE_NOT_CONNECTED), JoinThread(thread));
    }
}

TEST(MsgQueue, AlertMessageGoesFirstOneAtATime) {
    Pipe pipe;
    EXPECT_TRUE(pipe.Write("normal"));
    EXPECT_TRUE(pipe.Write("alert", 0, MSGQUEUE_MSGALERT));
    // One alert is already waiting, so this one is queued as an ordinary message: it comes after
    // "normal" and is read with flags 0.
    EXPECT_TRUE(pipe.Write("second alert", 0, MSGQUEUE_MSGALERT));
    struct {
        const char* text;
        DWORD flags;
    } expected[] = {{"alert", MSGQUEUE_MSGALERT}, {"normal", 0}, {"second alert", 0}};
    for (const auto& e : expected) {
        // A starting value that is neither 0 nor the alert flag, so the read has to write the
        // flags itself.
        DWORD flags = 0xdeadbeef;
        EXPECT_EQ(e.text, pipe.Read(0, &flags));
        EXPECT_EQ(e.flags, flags) << e.text;
    }
}

// Reads and writes interleaved so the stored messages wrap around their storage and
// (without a limit) make it grow while wrapped; an alert goes ahead mid-way.
TEST(MsgQueue, OrderHoldsAcrossWrapAndGrowth) {
    struct {
        DWORD flags, maxMessages;
    } kinds[] = {{MSGQUEUE_NOPRECOMMIT, 0}, {MSGQUEUE_NOPRECOMMIT, 12}, {0, 12}};
    for (const auto& kind : kinds) {
        Pipe pipe(kind.flags, kind.maxMessages);
        int written = 0, read = 0;
        auto write = [&](int count) {
            // Messages are numbered across all calls, so one that is lost, doubled or out of place
            // shows up as a mismatch at the next read.
            for (int i = 0; i < count; ++i) EXPECT_TRUE(pipe.Write("m" + std::to_string(written++)));
        };
        auto read_ = [&](int count) {
            for (int i = 0; i < count; ++i)
                EXPECT_EQ("m" + std::to_string(read++), pipe.Read()) << kind.flags;
        };
        // After 6 writes and 5 reads one message is left, away from the start of the storage. Ten
        // more make 11, and the alert brings it to 12, exactly the limit of the two limited kinds.
        write(6);
        read_(5);
        write(10);  // wraps; grows past 8 when unlimited
        EXPECT_TRUE(pipe.Write("alert", 0, MSGQUEUE_MSGALERT));
        DWORD flags = 0;
        EXPECT_EQ("alert", pipe.Read(0, &flags));
        EXPECT_EQ(DWORD(MSGQUEUE_MSGALERT), flags);
        read_(3);
        // After the alert and three more reads 8 messages remain, so 20 more would overrun a limit
        // of 12. Only the unlimited queue takes them.
        if (kind.maxMessages == 0) write(20);
        // Drains the rest: 16 - 8 = 8 messages in the limited kinds, 36 - 8 = 28 in the unlimited
        // one.
        read_(written - read);
        EXPECT_EQ("", pipe.Read());
        EXPECT_EQ(DWORD(ERROR_TIMEOUT), GetLastError());
    }
}

TEST(MsgQueue, ReadEndIsSignalledWhileAMessageWaitsWriteEndWhileThereIsRoom) {
    // With a limit of one message each write or read flips both ends: the queue is either empty or
    // full.
    Pipe pipe(0, 1, 16);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pipe.reader, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pipe.writer, 0));
    ASSERT_TRUE(pipe.Write("m"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pipe.reader, 0));
    // Repeated on purpose: unlike an auto-reset event, a queue end stays signalled until the
    // message itself is read.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pipe.reader, 0)) << "a wait consumed the message";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pipe.writer, 0));
    EXPECT_EQ("m", pipe.Read());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pipe.reader, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pipe.writer, 0));
}

TEST(MsgQueue, WaitOnQueueAndStopEventWithAWriterThread) {
    Pipe pipe(MSGQUEUE_NOPRECOMMIT, 0, 532);
    HANDLE stop = ManualEvent();
    // The position gives the result: 0 for a message, 1 for the stop event.
    HANDLE list[2] = {pipe.reader, stop};
    HANDLE reader = pipe.reader;
    HANDLE source = StartThread([reader] {
        // An open needs only the structure size and the direction. The queue keeps its message
        // size of 532, or the write below would be refused.
        MSGQUEUEOPTIONS options = Options(0, 0, 0, FALSE);
        HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
        // Holds the message back until the main thread is blocked, so that the write is what wakes
        // it.
        ce::test::WaitForBlockedWaiters(reader, 1);
        BYTE message[532] = {0x00, 0x02};
        BOOL ok = WriteMsgQueue(writer, message, sizeof message, 0, 0);
        // Closes only the thread's own write end. The Pipe still has one, so the queue does not
        // become broken.
        CloseMsgQueue(writer);
        return DWORD(ok);
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, list, FALSE, INFINITE));
    BYTE buffer[532];
    DWORD count = 0, flags = 0;
    EXPECT_TRUE(ReadMsgQueue(pipe.reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(532u, count);
    // Low byte first: 0x00 | 0x02 << 8 is 0x200.
    EXPECT_EQ(0x200u, DWORD(buffer[0] | buffer[1] << 8));
    EXPECT_EQ(DWORD(TRUE), JoinThread(source));
    SetEvent(stop);
    // The read emptied the queue, so its end is no longer signalled and the result is the index of
    // the stop event.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, list, FALSE, INFINITE));
    CloseHandle(stop);
}

TEST(MsgQueue, InfoDescribesTheQueue) {
    Pipe pipe(MSGQUEUE_ALLOW_BROKEN, 5, 32);
    MSGQUEUEOPTIONS options = Options(0, 0, 0, TRUE);
    // The handle of either end identifies the queue: here a read end is opened through the writer.
    HANDLE secondReader = OpenMsgQueue(GetCurrentProcess(), pipe.writer, &options);
    ASSERT_NE(nullptr, secondReader);
    pipe.Write("1");
    pipe.Write("2");
    pipe.Write("3");
    pipe.Read();
    MSGQUEUEINFO info = Info(pipe.writer);
    EXPECT_EQ(DWORD(MSGQUEUE_ALLOW_BROKEN), info.dwFlags);
    EXPECT_EQ(5u, info.dwMaxMessages);
    EXPECT_EQ(32u, info.cbMaxMessage);
    // Three writes less one read leave 2 messages, while the maximum below keeps the 3 that were
    // queued at the peak.
    EXPECT_EQ(2u, info.dwCurrentMessages);
    EXPECT_EQ(3u, info.dwMaxQueueMessages);
    EXPECT_EQ(2, info.wNumReaders);
    EXPECT_EQ(1, info.wNumWriters);
    CloseHandle(secondReader);  // CloseHandle closes queue ends too
    // Closing one of two read ends lowers the count without affecting the other.
    EXPECT_EQ(1, Info(pipe.reader).wNumReaders);

    // One byte short is enough to be refused, as the size has to match.
    info.dwSize = sizeof(info) - 1;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetMsgQueueInfo(pipe.reader, &info));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetMsgQueueInfo(pipe.reader, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(MsgQueue, OpenRefusesBadArguments) {
    Pipe pipe;
    HANDLE event = ManualEvent();
    MSGQUEUEOPTIONS options = Options(0, 0, 0, FALSE);
    // A copy that differs only in its size, so each row has one thing wrong with it.
    MSGQUEUEOPTIONS badSize = options;
    badSize.dwSize = 12;
    struct {
        const char* what;
        HANDLE process, queue;
        MSGQUEUEOPTIONS* options;
        DWORD error;
    } cases[] = {
        {"other process", reinterpret_cast<HANDLE>(0x44), pipe.reader, &options, ERROR_INVALID_HANDLE},
        {"NULL process", nullptr, pipe.reader, &options, ERROR_INVALID_HANDLE},
        {"not a queue", GetCurrentProcess(), event, &options, ERROR_INVALID_HANDLE},
        {"NULL queue", GetCurrentProcess(), nullptr, &options, ERROR_INVALID_HANDLE},
        {"no options", GetCurrentProcess(), pipe.reader, nullptr, ERROR_INVALID_PARAMETER},
        {"bad dwSize", GetCurrentProcess(), pipe.reader, &badSize, ERROR_INVALID_PARAMETER},
    };
    // Process and queue handles that do not fit give ERROR_INVALID_HANDLE; unusable options give
    // ERROR_INVALID_PARAMETER.
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(nullptr, OpenMsgQueue(c.process, c.queue, c.options)) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    CloseHandle(event);
}

TEST(MsgQueue, NamedQueuesMeetByName) {
    size_t live = ce::test::LiveHandleCount();
    MSGQUEUEOPTIONS options = Options(MSGQUEUE_NOPRECOMMIT, 0, 16, TRUE);
    SetLastError(0xdeadbeef);
    HANDLE reader = CreateMsgQueue(u"kernel.test", &options);
    ASSERT_NE(nullptr, reader);
    // A successful creation resets the last error, which is how a caller tells a new queue from
    // one that already existed.
    EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
    options.bReadAccess = FALSE;
    // The 8-byte write further down succeeds only because the limit of 16 from the first creation
    // still holds.
    options.cbMaxMessage = 4;  // the existing queue keeps its own options
    SetLastError(0xdeadbeef);
    HANDLE writer = CreateMsgQueue(u"kernel.test", &options);
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
    HANDLE other = CreateMsgQueue(u"Kernel.Test", &options);  // names are case-sensitive
    EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
    char text[] = "by name!";
    EXPECT_TRUE(WriteMsgQueue(writer, text, 8, 0, 0));
    char buffer[16];
    DWORD count = 0, flags = 0;
    EXPECT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ("by name!", std::string(buffer, count));
    // The message went to the queue with the exact name and not to the one that differs in case.
    EXPECT_EQ(0u, Info(other).dwCurrentMessages);
    // Closing all ends releases the queue and frees its name.
    for (HANDLE h : {reader, writer, other}) EXPECT_TRUE(CloseMsgQueue(h));

    SetLastError(0xdeadbeef);
    HANDLE again = CreateMsgQueue(u"kernel.test", &options);
    EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError()) << "the name outlived its queue";
    // The limit of 4 comes from this call, not the 16 of the earlier queue, so a new queue was
    // made under the name.
    EXPECT_EQ(4u, Info(again).cbMaxMessage);
    CloseMsgQueue(again);
    EXPECT_EQ(live, ce::test::LiveHandleCount());
}

TEST(MsgQueue, CloseMsgQueueClosesQueueEndsOnly) {
    Pipe pipe;
    HANDLE event = ManualEvent();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseMsgQueue(event));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_TRUE(SetEvent(event)) << "the refused close closed the event";
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseMsgQueue(pipe.reader));
    SetLastError(0xdeadbeef);
    // The value is stale by now, and closing it again has to fail like any other closed handle.
    EXPECT_FALSE(CloseMsgQueue(pipe.reader));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    // Keeps the destructor from closing the read end again.
    pipe.reader = nullptr;
}

TEST(MsgQueue, StorageStaysAtItsHighWaterMark) {
    if (!kCountsAllocations) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    // A burst far past any spare-buffer pool (2,048 messages, which fill the ring's
    // every slot as it grows), read back, then the same again: the second finds
    // every slot's buffer kept and allocates nothing.
    for (DWORD maxMessages : {DWORD(0), DWORD(3000)}) {
        Pipe pipe(MSGQUEUE_NOPRECOMMIT, maxMessages);
        char message[64] = "a flood";
        char buffer[64];
        // Uses fixed arrays and the plain calls, because Pipe::Write and Pipe::Read build strings
        // and vectors whose allocations would be counted. An ASSERT inside the lambda leaves only
        // the lambda.
        auto burst = [&] {
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE(WriteMsgQueue(pipe.writer, message, sizeof message, 0, 0));
            for (int i = 0; i < 2048; ++i) {
                DWORD count = 0, flags = 0;
                ASSERT_TRUE(ReadMsgQueue(pipe.reader, buffer, sizeof buffer, &count, 0, &flags));
                ASSERT_EQ(DWORD(sizeof message), count);
            }
        };
        // The first burst is the warm-up that may allocate; counting starts after it.
        burst();
        long before = g_allocations.load();
        burst();
        EXPECT_EQ(0, g_allocations.load() - before) << "limit " << maxMessages;
    }
}

// The buffers follow the most messages queued, not the ring: nine at a time in a ring
// grown to sixteen slots turn round all of them, and the seven slots the first nine
// never reached find the buffers the reads emptied.
TEST(MsgQueue, BuffersAreAsManyAsTheMostMessagesQueuedNotAsTheRingsSlots) {
    if (!kCountsAllocations) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Pipe pipe(MSGQUEUE_NOPRECOMMIT, 0);
    char message[64] = "nine at a time";
    char buffer[64];
    auto nine = [&] {
        // Each call moves on by nine slots. In a ring of 16 the starting slots run 0, 9, 2, 11 and
        // so on, reaching all 16 after 16 calls, so the 32 rounds below go through them twice.
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(WriteMsgQueue(pipe.writer, message, sizeof message, 0, 0));
        for (int i = 0; i < 9; ++i) {
            DWORD count = 0, flags = 0;
            ASSERT_TRUE(ReadMsgQueue(pipe.reader, buffer, sizeof buffer, &count, 0, &flags));
        }
    };
    nine();
    // Taken after the first nine, when both the ring and the nine buffers have reached their full
    // number.
    long before = g_allocations.load();
    for (int round = 0; round < 32; ++round) nine();
    EXPECT_EQ(0, g_allocations.load() - before);
}
