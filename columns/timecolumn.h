// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A column of sample times in seconds, non-decreasing, read as a span of doubles is read: a
// view that owns nothing. Its times are either held as doubles (a live buffer, a math channel's
// result) or computed on access from the samples' stream offsets on the session's time base
// (CompactTimes), bit for bit the times the time base gives those offsets.
//
// CompactTimes holds a message type's offsets in blocks of kBlock samples: per block its first
// offset, the time-base segment of that offset and the first sample's time (the contiguous
// index the searches start in), then the other offsets as distances from the first, 16 bits
// wide where the block's span allows, else 32 or 64. About 2.5 bytes a sample instead of 8.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace columns {

// One stretch of the time base between two anchors: a stream offset's time by interpolation from
// the anchor at offset `a0` (at `start` seconds), `rise` seconds over `span` bytes. The one
// formula of every time of a session (session::TimeBase uses it as well).
struct TimeSegment {
    double a0 = 0.0;
    double span = 1.0;
    double rise = 1.0;
    double start = 0.0;

    // From anchor a to anchor b (b's offset after a's).
    [[nodiscard]] static TimeSegment Between(std::uint64_t aOffset, double aSeconds,
                                             std::uint64_t bOffset, double bSeconds) {
        const double a0 = static_cast<double>(aOffset);
        return {a0, static_cast<double>(bOffset) - a0, bSeconds - aSeconds, aSeconds};
    }
    [[nodiscard]] double at(double offset) const { return start + (offset - a0) * rise / span; }
};

// A piecewise-linear time base: segment k from bounds[k - 1] (the first from the start) to
// bounds[k] (the last to the end), times less `shift`. The default is the identity: a time is
// the offset itself.
struct TimeScale {
    std::vector<TimeSegment> segments = {TimeSegment{}};  // at least one
    std::vector<std::uint64_t> bounds;                    // segments.size() - 1, ascending
    double shift = 0.0;

    // The segment of the last bound at or before `offset`.
    [[nodiscard]] std::size_t segmentOf(std::uint64_t offset) const {
        return static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), offset) -
                                        bounds.begin());
    }
    [[nodiscard]] double seconds(std::uint64_t offset) const {
        return segments[segmentOf(offset)].at(static_cast<double>(offset)) - shift;
    }
};

// The storage of CompactTimes, on the heap so that columns reading it stay valid when the owner
// moves.
struct CompactData {
    static constexpr std::size_t kBlockShift = 6;
    static constexpr std::size_t kBlock = std::size_t{1} << kBlockShift;

    struct Block {
        std::uint64_t first = 0;    // the first sample's offset
        std::uint64_t where = 0;    // the distances' place in `pool` << 2 | log2(their units)
        std::uint32_t segment = 0;  // the time-base segment of `first`
    };

    std::vector<Block> blocks;
    std::vector<double> firstTimes;   // of each block's first sample
    std::vector<std::uint16_t> pool;  // distances from the block's first offset
    std::size_t size = 0;
    std::shared_ptr<const TimeScale> scale;  // never null
    // The scale's parts, read on every access.
    const TimeSegment* segments = nullptr;
    const std::uint64_t* bounds = nullptr;
    std::size_t boundCount = 0;
    double shift = 0.0;

    [[nodiscard]] std::uint64_t offset(std::size_t i) const {
        const Block& b = blocks[i >> kBlockShift];
        const std::size_t k = i & (kBlock - 1);
        if (k == 0) return b.first;
        const unsigned log = static_cast<unsigned>(b.where & 3U);
        const std::uint16_t* at = pool.data() + (b.where >> 2) + ((k - 1) << log);
        switch (log) {
            case 0:
                return b.first + *at;
            case 1: {
                std::uint32_t d = 0;
                std::memcpy(&d, at, sizeof d);
                return b.first + d;
            }
            default: {
                std::uint64_t d = 0;
                std::memcpy(&d, at, sizeof d);
                return b.first + d;
            }
        }
    }
    [[nodiscard]] double time(std::size_t i) const {
        const std::size_t block = i >> kBlockShift;
        if ((i & (kBlock - 1)) == 0) return firstTimes[block];
        const std::uint64_t off = offset(i);
        std::size_t segment = blocks[block].segment;
        if (segment < boundCount && off >= bounds[segment]) {
            // A block may span many segments (a type sent once a second): they end at the next
            // block's.
            const std::size_t last =
                block + 1 < blocks.size() ? blocks[block + 1].segment : boundCount;
            segment = static_cast<std::size_t>(
                std::upper_bound(bounds + segment + 1, bounds + last, off) - bounds);
        }
        return segments[segment].at(static_cast<double>(off)) - shift;
    }
    void useScale(std::shared_ptr<const TimeScale> timeScale);
};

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
    // The first `size` times of compact storage.
    TimeColumn(const CompactData* compact, std::size_t size) : m_compact(compact), m_size(size) {}

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] double operator[](std::size_t i) const {
        return m_compact != nullptr ? m_compact->time(i) : m_dense[i];
    }
    [[nodiscard]] double front() const { return (*this)[0]; }
    [[nodiscard]] double back() const { return (*this)[m_size - 1]; }
    // Iterators point into this object: keep it while they are used.
    [[nodiscard]] Iterator begin() const { return {this, 0}; }
    [[nodiscard]] Iterator end() const { return {this, m_size}; }

    // The first `n` samples (all when n >= size()).
    [[nodiscard]] TimeColumn first(std::size_t n) const {
        TimeColumn out = *this;
        out.m_size = std::min(n, m_size);
        return out;
    }
    // Index of the first time >= `seconds` (size() when none), and of the first time > it.
    [[nodiscard]] std::size_t lowerBound(double seconds) const {
        if (m_compact == nullptr) {
            return static_cast<std::size_t>(std::lower_bound(m_dense, m_dense + m_size, seconds) -
                                            m_dense);
        }
        return search(seconds, [](double t, double x) { return t < x; });
    }
    [[nodiscard]] std::size_t upperBound(double seconds) const {
        if (m_compact == nullptr) {
            return static_cast<std::size_t>(std::upper_bound(m_dense, m_dense + m_size, seconds) -
                                            m_dense);
        }
        return search(seconds, [](double t, double x) { return t <= x; });
    }
    // Whether both read the same stored times (the quantities of one message type share them).
    [[nodiscard]] bool sameStorage(const TimeColumn& other) const {
        return m_dense == other.m_dense && m_compact == other.m_compact && m_size == other.m_size;
    }
    // A hint that sample `i` is read soon.
    void prefetch(std::size_t i) const {
        if (i >= m_size) return;
        if (m_compact == nullptr) {
            __builtin_prefetch(m_dense + i);
        } else {
            __builtin_prefetch(m_compact->blocks.data() + (i >> CompactData::kBlockShift));
        }
    }

  private:
    // The first index whose time is not `before` x: the block from the index of first times,
    // then a binary search inside it.
    template <class Before>
    [[nodiscard]] std::size_t search(double x, Before before) const {
        const std::vector<double>& firsts = m_compact->firstTimes;
        const auto next =
            static_cast<std::size_t>(std::partition_point(firsts.begin(), firsts.end(),
                                                          [&](double t) { return before(t, x); }) -
                                     firsts.begin());
        if (next == 0) return 0;
        std::size_t lo = ((next - 1) << CompactData::kBlockShift) + 1;
        std::size_t hi = std::min(next << CompactData::kBlockShift, m_compact->size);
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before(m_compact->time(mid), x)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return std::min(lo, m_size);
    }

    const double* m_dense = nullptr;
    const CompactData* m_compact = nullptr;
    std::size_t m_size = 0;
};

// A message type's sample times, owned, as stream offsets in compact blocks (see above); their
// times come from the time scale, the identity (the offsets themselves) until one is set.
class CompactTimes {
  public:
    CompactTimes();
    CompactTimes(const CompactTimes& other);
    CompactTimes& operator=(const CompactTimes& other);
    CompactTimes(CompactTimes&&) noexcept = default;
    CompactTimes& operator=(CompactTimes&&) noexcept = default;
    ~CompactTimes() = default;

    // A sample at `offset`, not before the last one's.
    void append(std::uint64_t offset);
    // Sets the time scale; every time follows it from now on.
    void setScale(std::shared_ptr<const TimeScale> scale);
    [[nodiscard]] const std::shared_ptr<const TimeScale>& scale() const;
    // Room for `samples` samples whose distances take `units` 16-bit units.
    void reserve(std::size_t samples, std::size_t units);
    void shrinkToFit();
    void clear();

    [[nodiscard]] std::size_t size() const { return m_data ? m_data->size : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::uint64_t offset(std::size_t i) const { return m_data->offset(i); }
    [[nodiscard]] TimeColumn column() const { return {m_data.get(), size()}; }
    // 16-bit units of distances held (a measure of how the type's offsets spread).
    [[nodiscard]] std::size_t units() const { return m_data ? m_data->pool.size() : 0; }
    // Bytes held, and bytes reserved.
    [[nodiscard]] std::size_t bytes() const;
    [[nodiscard]] std::size_t reservedBytes() const;
    // Where the distances' room is, and its bytes (reserved), for advice on its pages.
    [[nodiscard]] const void* poolData() const { return m_data ? m_data->pool.data() : nullptr; }
    [[nodiscard]] std::size_t poolBytes() const {
        return m_data ? m_data->pool.capacity() * sizeof(std::uint16_t) : 0;
    }

  private:
    std::unique_ptr<CompactData> m_data;
};

}  // namespace columns
