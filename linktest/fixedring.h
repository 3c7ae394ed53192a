#pragma once

#include <array>
#include <cstddef>

// The last N values pushed; older ones are overwritten, so its memory never grows.
template <class T, std::size_t N> class FixedRing {
public:
    void push(const T &value) {
        m_items[(m_first + m_size) % N] = value;
        if (m_size < N)
            ++m_size;
        else
            m_first = (m_first + 1) % N;
    }
    void clear() { m_first = m_size = 0; }
    std::size_t size() const { return m_size; }
    static constexpr std::size_t capacity() { return N; }
    // The i-th oldest value kept.
    const T &operator[](std::size_t i) const { return m_items[(m_first + i) % N]; }
    const T &back() const { return (*this)[m_size - 1]; }

private:
    std::array<T, N> m_items{};
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};
