// Reads a fuzzer's input as a stream of choices: numbers first, the rest as bytes.
// Past the end every number is 0 and every byte string empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_offset; }
    uint8_t Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    uint32_t Number(uint32_t max) {  // 0..max
        uint32_t v = Byte();
        if (max > 0xFF) v = v << 8 | Byte();
        if (max > 0xFFFF) v = v << 16 | Byte() << 8 | Byte();
        return max == 0xFFFFFFFFu ? v : v % (max + 1);
    }
    std::vector<uint8_t> Bytes(size_t count) {
        if (count > Left()) count = Left();
        std::vector<uint8_t> out(m_data + m_offset, m_data + m_offset + count);
        m_offset += count;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// A broken promise of the layer: say which, and abort so that libFuzzer keeps the input.
[[noreturn]] inline void Broken(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}
#define FUZZ_CHECK(condition, what)             \
    do {                                        \
        if (!(condition)) ::fuzz::Broken(what); \
    } while (0)

}  // namespace fuzz
