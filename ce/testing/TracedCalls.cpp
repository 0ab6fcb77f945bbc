#include "testing/CeTest.h"

#include "base/Trace.h"

#include <mutex>

namespace ce {
namespace {

// The latest lines, oldest at head: a ring of strings overwritten in place, so a
// test program left running for hours stays the size it started at and a line is
// taken in without allocating once the ring's strings have grown.
struct Ring {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t head = 0;
    std::size_t count = 0;
    std::size_t capacity = test::kTracedCallsKept;

    // Under the mutex.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(lines[(head + i) % lines.size()]);
        return out;
    }
    // Until the ring is full it starts at 0 (Keep and Clear see to it), and lines
    // never holds more strings than capacity.
    void Add(const std::string& line) {
        if (capacity == 0) return;
        if (count < capacity) {
            if (count < lines.size())
                lines[count] = line;
            else
                lines.push_back(line);
            ++count;
            return;
        }
        lines[head] = line;  // the oldest goes
        head = (head + 1) % lines.size();
    }
};

Ring& TheRing() {
    static Ring* ring = new Ring;  // outlives every static whose calls are traced
    return *ring;
}

void Capture(const std::string& line) {
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.Add(line);
}

// A test program that links the test API reads its calls from its start: the
// capture is installed before main runs, unless a static of the program's own
// turned it off first (KeepTracedCalls(0): a benchmark's measured calls).
const bool g_capturing = [] {
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    if (ring.capacity > 0) trace::SetCapture(Capture);
    return true;
}();

}  // namespace

std::vector<std::string> test::TracedCalls() {
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    return ring.Lines();
}

void test::KeepTracedCalls(std::size_t count) {
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    std::vector<std::string> lines = ring.Lines();
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    ring.count = lines.size();
    ring.lines = std::move(lines);
    ring.head = 0;
    ring.capacity = count;
    // Under the ring's lock, so that the capture's state follows the last call.
    trace::SetCapture(count > 0 ? Capture : nullptr);
}

void test::ClearTracedCalls() {
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.head = 0;
    ring.count = 0;
}

}  // namespace ce
