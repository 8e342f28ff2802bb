// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A column of sample times in seconds, non-decreasing, read as a span of doubles is read: a
// view that owns nothing. Its times are either held as doubles (a live buffer, a math channel's
// result) or computed on access from the samples' stream offsets on the session's time base
// (columns::CompactTimes), bit for bit the times the time base gives those offsets.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>

namespace columns {

class TimeColumn {
  public:
    // Random access over the times, yielding each by value (std::lower_bound, std::distance and
    // ranges work on it as on a span's iterators).
    class Iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = double;
        using difference_type = std::ptrdiff_t;
        using reference = double;
        using pointer = void;

        Iterator() = default;
        Iterator(const TimeColumn* column, std::size_t index) : m_column(column), m_index(index) {}

        double operator*() const { return (*m_column)[m_index]; }
        double operator[](difference_type n) const {
            return (*m_column)[m_index + static_cast<std::size_t>(n)];
        }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++m_index;
            return was;
        }
        Iterator& operator--() {
            --m_index;
            return *this;
        }
        Iterator operator--(int) {
            Iterator was = *this;
            --m_index;
            return was;
        }
        Iterator& operator+=(difference_type n) {
            m_index += static_cast<std::size_t>(n);
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            m_index -= static_cast<std::size_t>(n);
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.m_index) -
                   static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const Iterator& a, const Iterator& b) {
            return a.m_index <=> b.m_index;
        }
        // The sample's index in its column.
        [[nodiscard]] std::size_t index() const { return m_index; }

      private:
        const TimeColumn* m_column = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    using value_type = double;

    TimeColumn() = default;
    // Times held as doubles; the column reads them where they are.
    TimeColumn(std::span<const double> times)  // NOLINT(google-explicit-constructor): a view
        : m_dense(times.data()), m_size(times.size()) {}
    template <class Container>
    requires std::is_convertible_v<const Container&, std::span<const double>> &&
        (!std::is_same_v<std::remove_cvref_t<Container>, TimeColumn>)
            TimeColumn(const Container& times)  // NOLINT(google-explicit-constructor): a view
        : TimeColumn(std::span<const double>(times)) {}

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] double operator[](std::size_t i) const { return m_dense[i]; }
    [[nodiscard]] double front() const { return (*this)[0]; }
    [[nodiscard]] double back() const { return (*this)[m_size - 1]; }
    // Iterators point into this object: keep it while they are used.
    [[nodiscard]] Iterator begin() const { return {this, 0}; }
    [[nodiscard]] Iterator end() const { return {this, m_size}; }

    // The first `n` samples (n <= size()).
    [[nodiscard]] TimeColumn first(std::size_t n) const {
        TimeColumn out = *this;
        out.m_size = std::min(n, m_size);
        return out;
    }
    // Index of the first time >= `seconds` (size() when none), and of the first time > it.
    [[nodiscard]] std::size_t lowerBound(double seconds) const {
        return static_cast<std::size_t>(std::lower_bound(m_dense, m_dense + m_size, seconds) -
                                        m_dense);
    }
    [[nodiscard]] std::size_t upperBound(double seconds) const {
        return static_cast<std::size_t>(std::upper_bound(m_dense, m_dense + m_size, seconds) -
                                        m_dense);
    }
    // Whether both read the same stored times (the quantities of one message type share them).
    [[nodiscard]] bool sameStorage(const TimeColumn& other) const {
        return m_dense == other.m_dense && m_size == other.m_size;
    }
    // A hint that sample `i` is read soon.
    void prefetch(std::size_t i) const {
        if (i < m_size) __builtin_prefetch(m_dense + i);
    }

  private:
    const double* m_dense = nullptr;
    std::size_t m_size = 0;
};

}  // namespace columns
