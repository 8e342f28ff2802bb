// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reducing a series to what a plot's pixel columns can show: per column the smallest and largest
// sample under it, and the first and last (which join neighbouring columns with a line). A
// min/max pyramid per series makes a column's extremes cost O(log samples), so a redraw costs
// O(pixels) whatever the length of the series.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "columns/timecolumn.h"

namespace plot {

struct MinMax {
    double min = std::numeric_limits<double>::infinity();  // +inf and -inf: no sample
    double max = -std::numeric_limits<double>::infinity();
    [[nodiscard]] bool empty() const { return min > max; }
    void add(double value) {
        // NaN (a missing value) compares false both ways and is skipped. The conditional
        // expressions compile to branch-free min/max instructions.
        min = value < min ? value : min;
        max = value > max ? value : max;
    }
    void add(const MinMax& other) {
        min = other.min < min ? other.min : min;
        max = other.max > max ? other.max : max;
    }
};

// Extremes of values[i0, i1), NaN skipped, in the values' own type (no conversion per sample).
template <class V>
[[nodiscard]] MinMax ScanMinMax(std::span<const V> values, std::size_t i0, std::size_t i1) {
    // Four running extremes each, so that the comparisons do not wait for one another.
    constexpr V kInf = std::numeric_limits<V>::infinity();
    V lo[4] = {kInf, kInf, kInf, kInf};
    V hi[4] = {-kInf, -kInf, -kInf, -kInf};
    std::size_t i = i0;
    for (; i + 4 <= i1; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const V value = values[i + k];
            lo[k] = value < lo[k] ? value : lo[k];
            hi[k] = value > hi[k] ? value : hi[k];
        }
    }
    for (; i < i1; ++i) {
        const V value = values[i];
        lo[0] = value < lo[0] ? value : lo[0];
        hi[0] = value > hi[0] ? value : hi[0];
    }
    for (std::size_t k = 1; k < 4; ++k) {
        lo[0] = lo[k] < lo[0] ? lo[k] : lo[0];
        hi[0] = hi[k] > hi[0] ? hi[k] : hi[0];
    }
    return {static_cast<double>(lo[0]), static_cast<double>(hi[0])};
}

struct Column {
    std::size_t begin = 0;  // sample indices [begin, end) under the column
    std::size_t end = 0;
    MinMax range;
    double first = 0.0;  // values of samples `begin` and `end - 1`; meaningless when empty
    double last = 0.0;
    [[nodiscard]] bool empty() const { return begin == end; }
};

// Index of the first time >= `time` (times non-decreasing); t.size() when there is none.
[[nodiscard]] inline std::size_t FirstAtOrAfter(const columns::TimeColumn& t, double time) {
    return t.lowerBound(time);
}

// A pyramid's level k holds buckets of 2^(kPyramidBaseShift + k) samples.
inline constexpr int kPyramidBaseShift = 4;

[[nodiscard]] constexpr std::size_t PyramidBucketSamples(int level) {
    return std::size_t{1} << (kPyramidBaseShift + level);
}

// The greatest level of buckets of at most `bucketMax` samples in a pyramid of `levels`
// levels; -1 when there is none.
[[nodiscard]] inline int PyramidLevelAtMost(std::size_t bucketMax, int levels) {
    if (levels == 0 || bucketMax < PyramidBucketSamples(0)) return -1;
    const int level = static_cast<int>(std::bit_width(bucketMax)) - 1 - kPyramidBaseShift;
    return std::min(level, levels - 1);
}

// Levels of buckets of 2^(kBaseShift + k) samples, each holding the bucket's min and max. Only
// whole buckets are kept, so samples appended later extend the pyramid without redoing it.
// Costs about 4 / 2^kBaseShift values (a quarter of a value) per sample.
template <class V>
class MinMaxPyramid {
  public:
    static constexpr int kBaseShift = kPyramidBaseShift;  // level 0: buckets of 16 samples
    static constexpr std::size_t kBase = std::size_t{1} << kBaseShift;

    MinMaxPyramid() = default;
    explicit MinMaxPyramid(std::span<const V> values) { extend(values); }

    // Samples the pyramid was built over.
    [[nodiscard]] std::size_t size() const { return m_size; }

    // Adds the samples of `values` beyond size(); the first size() values must be the ones the
    // pyramid was built over (call clear() when they changed).
    void extend(std::span<const V> values) {
        if (values.size() < m_size) clear();
        m_size = values.size();
        std::size_t count = m_size >> kBaseShift;
        if (m_levels.empty() && count > 0) m_levels.emplace_back();
        for (std::size_t level = 0; level < m_levels.size() && count > 0; ++level) {
            auto& nodes = m_levels[level];
            // Exact for a series built at once, growing by half for one appended to.
            const std::size_t need = count * 2;
            if (nodes.capacity() < need) {
                nodes.reserve(nodes.empty() ? need : std::max(need, nodes.capacity() * 3 / 2));
            }
            for (std::size_t i = nodes.size() / 2; i < count; ++i) {
                Node node;
                if (level == 0) {
                    const MinMax m = ScanMinMax(values, i * kBase, (i + 1) * kBase);
                    node.add(static_cast<V>(m.min), static_cast<V>(m.max));
                } else {
                    const auto& below = m_levels[level - 1];
                    node.add(below[4 * i], below[4 * i + 1]);
                    node.add(below[4 * i + 2], below[4 * i + 3]);
                }
                nodes.push_back(node.lo);
                nodes.push_back(node.hi);
            }
            count /= 2;
            if (count > 0 && level + 1 == m_levels.size()) m_levels.emplace_back();
        }
    }

    void clear() {
        m_levels.clear();
        m_size = 0;
    }

    // Extremes of values[i0, i1); `values` as given to extend().
    [[nodiscard]] MinMax range(std::span<const V> values, std::size_t i0, std::size_t i1) const {
        MinMax result;
        i1 = std::min(i1, values.size());
        if (i0 >= i1) return result;
        std::size_t b0 = (i0 + kBase - 1) >> kBaseShift;  // whole buckets [b0, b1)
        std::size_t b1 = std::min(i1, m_size) >> kBaseShift;
        if (m_levels.empty() || b0 >= b1) return ScanMinMax(values, i0, i1);
        result = ScanMinMax(values, i0, b0 * kBase);
        result.add(ScanMinMax(values, b1 * kBase, i1));
        // Bottom-up: an odd left end or right end is taken at this level, the rest goes up.
        for (std::size_t level = 0; level < m_levels.size() && b0 < b1; ++level) {
            const auto& nodes = m_levels[level];
            if (b0 & 1) {
                addNode(result, nodes, b0);
                ++b0;
            }
            if (b1 & 1) {
                --b1;
                addNode(result, nodes, b1);
            }
            b0 >>= 1;
            b1 >>= 1;
        }
        return result;
    }

    [[nodiscard]] static constexpr std::size_t bucketSamples(int level) {
        return PyramidBucketSamples(level);
    }

    // The level whose buckets hold at most `samples` / 16 samples (a sixteenth of a column of
    // that many samples); -1 when even level 0's buckets are larger.
    [[nodiscard]] int levelForSpan(std::size_t samples) const {
        return PyramidLevelAtMost(samples / 16, static_cast<int>(m_levels.size()));
    }
    // The level to read `samples` samples at exactly (range() with a level): buckets of at most
    // a quarter of them, so that most are read as whole buckets in a row; -1 for a short span,
    // cheaper to read sample by sample.
    [[nodiscard]] int readLevelForSpan(std::size_t samples) const {
        return PyramidLevelAtMost(samples / 4, static_cast<int>(m_levels.size()));
    }
    [[nodiscard]] int levels() const { return static_cast<int>(m_levels.size()); }

    // Extremes of values[i0, i1), exactly as range(), read mostly at `level` (from levelForSpan):
    // its whole buckets inside the range are scanned in a row, and the two part-buckets at the
    // ends are refined through the levels below only where their extremes lie outside what the
    // rest of the range gives. Successive columns of a plot then read one level's nodes in
    // order, instead of a cache miss per level at each end.
    [[nodiscard]] MinMax range(std::span<const V> values, std::size_t i0, std::size_t i1,
                               int level) const {
        i1 = std::min(i1, values.size());
        if (level < 0 || static_cast<std::size_t>(level) >= m_levels.size() || i0 >= i1) {
            return range(values, i0, i1);
        }
        const int shift = kBaseShift + level;
        const auto& nodes = m_levels[static_cast<std::size_t>(level)];
        const std::size_t buckets = nodes.size() / 2;
        const std::size_t b0 = (i0 + (std::size_t{1} << shift) - 1) >> shift;  // whole: [b0, b1)
        const std::size_t b1 = std::min(i1 >> shift, buckets);
        if (b0 >= b1) return range(values, i0, i1);
        // Four running extremes each, as in ScanMinMax().
        constexpr V kInf = std::numeric_limits<V>::infinity();
        V lo[4] = {kInf, kInf, kInf, kInf};
        V hi[4] = {-kInf, -kInf, -kInf, -kInf};
        std::size_t b = b0;
        for (; b + 4 <= b1; b += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                const V nodeLo = nodes[2 * (b + k)];
                const V nodeHi = nodes[2 * (b + k) + 1];
                lo[k] = nodeLo < lo[k] ? nodeLo : lo[k];
                hi[k] = nodeHi > hi[k] ? nodeHi : hi[k];
            }
        }
        for (; b < b1; ++b) {
            lo[0] = nodes[2 * b] < lo[0] ? nodes[2 * b] : lo[0];
            hi[0] = nodes[2 * b + 1] > hi[0] ? nodes[2 * b + 1] : hi[0];
        }
        for (std::size_t k = 1; k < 4; ++k) {
            lo[0] = lo[k] < lo[0] ? lo[k] : lo[0];
            hi[0] = hi[k] > hi[0] ? hi[k] : hi[0];
        }
        MinMax result{static_cast<double>(lo[0]), static_cast<double>(hi[0])};
        const std::size_t whole0 = b0 << shift;
        const std::size_t whole1 = b1 << shift;
        if (level == 0) {
            // Part-buckets of at most 15 samples: read directly (the column's first and last
            // samples are among them, so their cache lines are loaded anyway).
            result.add(ScanMinMax(values, i0, whole0));
            result.add(ScanMinMax(values, whole1, i1));
            return result;
        }
        if (i0 < whole0) addPart(result, values, level, b0 - 1, i0, whole0);
        if (whole1 < i1) {
            if (b1 < buckets) {
                addPart(result, values, level, b1, whole1, i1);
            } else {
                result.add(range(values, whole1, i1));  // past the level's last whole bucket
            }
        }
        return result;
    }

    // Starts loading the node of `level` (>= 0) that holds sample i (a hint; no effect on
    // results): successive columns read their nodes a few columns apart in memory.
    void prefetchLevel(std::size_t i, int level) const {
        const auto& nodes = m_levels[static_cast<std::size_t>(level)];
        const std::size_t node = i >> (kBaseShift + level);
        if (2 * node < nodes.size()) __builtin_prefetch(nodes.data() + 2 * node);
    }

    [[nodiscard]] std::size_t memoryBytes() const {
        std::size_t bytes = 0;
        for (const auto& nodes : m_levels) bytes += nodes.capacity() * sizeof(V);
        return bytes;
    }

  private:
    struct Node {
        V lo = std::numeric_limits<V>::infinity();
        V hi = -std::numeric_limits<V>::infinity();
        void add(V otherLo, V otherHi) {
            lo = otherLo < lo ? otherLo : lo;
            hi = otherHi > hi ? otherHi : hi;
        }
    };
    // Adds the extremes of values[i0, i1), which lie inside bucket `bucket` of `level`, to
    // `result`: nothing when the bucket's own extremes add nothing, the whole bucket when it is
    // covered, otherwise its two halves a level down.
    void addPart(MinMax& result, std::span<const V> values, int level, std::size_t bucket,
                 std::size_t i0, std::size_t i1) const {
        const auto& nodes = m_levels[static_cast<std::size_t>(level)];
        const V lo = nodes[2 * bucket];
        const V hi = nodes[2 * bucket + 1];
        if (lo >= result.min && hi <= result.max) return;  // also an all-NaN bucket
        const int shift = kBaseShift + level;
        const std::size_t start = bucket << shift;
        if (i0 == start && i1 == start + (std::size_t{1} << shift)) {
            result.add(MinMax{static_cast<double>(lo), static_cast<double>(hi)});
            return;
        }
        if (level == 0) {
            result.add(ScanMinMax(values, i0, i1));
            return;
        }
        const std::size_t middle = start + (std::size_t{1} << (shift - 1));
        // The covered half first: it is the likelier to make the other one unnecessary.
        if (i0 >= middle) {
            addPart(result, values, level - 1, 2 * bucket + 1, i0, i1);
        } else if (i1 <= middle) {
            addPart(result, values, level - 1, 2 * bucket, i0, i1);
        } else if (i0 == start) {
            addPart(result, values, level - 1, 2 * bucket, i0, middle);
            addPart(result, values, level - 1, 2 * bucket + 1, middle, i1);
        } else {
            addPart(result, values, level - 1, 2 * bucket + 1, middle, i1);
            addPart(result, values, level - 1, 2 * bucket, i0, middle);
        }
    }

    static void addNode(MinMax& result, const std::vector<V>& nodes, std::size_t i) {
        result.add(
            MinMax{static_cast<double>(nodes[2 * i]), static_cast<double>(nodes[2 * i + 1])});
    }

    std::vector<std::vector<V>> m_levels;  // level k: min, max of bucket 0, then bucket 1, ...
    std::size_t m_size = 0;
};

// The first index in [begin, t.size()] whose time is >= edge, for times >= edge nowhere before
// `begin`. Searched outwards from begin + stride: with evenly spaced samples and the previous
// column's sample count as `stride`, that is two probes in one cache line (a binary search over
// the rest of an hour misses the cache on most of its probes).
[[nodiscard]] inline std::size_t NextEdge(const columns::TimeColumn& t, std::size_t begin,
                                          std::size_t stride, double edge) {
    const std::size_t n = t.size();
    const std::size_t guess = std::min(n, begin + stride);
    std::size_t lo = begin;  // the answer is in [lo, hi]
    std::size_t hi = guess;
    std::size_t step = 1;
    if (guess < n && t[guess] < edge) {
        lo = guess + 1;
        for (;;) {
            const std::size_t probe = std::min(n, guess + step);
            if (probe == n || t[probe] >= edge) {
                hi = probe;
                break;
            }
            lo = probe + 1;
            step *= 2;
        }
    } else {
        for (;;) {
            if (hi <= begin + step) {
                lo = begin;
                break;
            }
            const std::size_t probe = hi - step;
            if (t[probe] < edge) {
                lo = probe + 1;
                break;
            }
            hi = probe;
            step *= 2;
        }
    }
    return static_cast<std::size_t>(std::lower_bound(t.begin() + static_cast<std::ptrdiff_t>(lo),
                                                     t.begin() + static_cast<std::ptrdiff_t>(hi),
                                                     edge) -
                                    t.begin());
}

inline constexpr std::size_t kPrefetchColumns = 8;

// Where a plot's pixel columns fall in a series: column c holds samples [bounds[c],
// bounds[c + 1]) and is read at pyramid level levels[c] (-1: no level of its own). They depend
// on the times and the pyramid's size and levels only, so the series sharing a time array
// (the channels of one message) share them.
struct ColumnBounds {
    std::vector<std::size_t> bounds;  // columns + 1 of them; empty for no columns
    std::vector<int> levels;
    [[nodiscard]] std::size_t columns() const { return levels.size(); }
};

// Splits [t0, t1) into `columns` equal columns (column c covers [t0 + c w, t0 + (c + 1) w))
// over the first `n` times. With a pyramid of `levels` levels over `pyramidSize` samples (0
// levels: none), a column of many samples is read at one pyramid level from bucket bound to
// bucket bound: an inner edge moves to the nearest bound of a bucket of at most a sixteenth of
// the column (by at most a thirty-second of the column's samples), so that the part-buckets at
// its ends need no reading of the levels below.
[[nodiscard]] inline ColumnBounds FindColumnBounds(const columns::TimeColumn& t, double t0,
                                                   double t1, int columns,
                                                   std::size_t pyramidSize = 0, int levels = 0) {
    ColumnBounds out;
    if (columns <= 0 || !(t1 > t0)) return out;
    const std::size_t n = t.size();
    out.bounds.resize(static_cast<std::size_t>(columns) + 1);
    out.levels.assign(static_cast<std::size_t>(columns), -1);
    const double width = (t1 - t0) / columns;
    std::size_t begin = FirstAtOrAfter(t, t0);
    out.bounds[0] = begin;
    std::size_t exact = begin;  // the last edge as searched, before any move to a bucket bound
    std::size_t stride = 1;     // samples between the last two edges: where the next one likely is
    for (int c = 0; c < columns; ++c) {
        const double edge = c + 1 == columns ? t1 : t0 + (c + 1) * width;
        const std::size_t found = NextEdge(t, exact, stride, edge);
        stride = std::max<std::size_t>(1, found - exact);
        exact = found;
        // Columns are short work and their edges far apart in memory: start loading the edge
        // a few columns on while this one is found.
        if (n > 0) t.prefetch(std::min(n - 1, found + kPrefetchColumns * stride));
        std::size_t end = std::max(found, begin);
        if (end > begin) {
            const int level = PyramidLevelAtMost((end - begin) / 16, levels);
            out.levels[static_cast<std::size_t>(c)] = level;
            if (level >= 0 && c + 1 < columns) {
                const std::size_t bucket = PyramidBucketSamples(level);
                const std::size_t cut = (end + bucket / 2) / bucket * bucket;
                if (cut > begin && cut <= pyramidSize && cut <= n) end = cut;
            }
        }
        out.bounds[static_cast<std::size_t>(c) + 1] = end;
        begin = end;
    }
    return out;
}

// Reduces the samples of each column of `bounds` (found over the series' times, with the
// pyramid's size and levels) to their extremes, first and last. Without a pyramid every sample
// in range is read once; with one (built over `v`) a column costs O(log n) pyramid nodes, and
// the nodes of successive columns are read in order.
template <class V>
[[nodiscard]] std::vector<Column> ReduceColumns(std::span<const V> v, const ColumnBounds& bounds,
                                                const MinMaxPyramid<V>* pyramid = nullptr) {
    std::vector<Column> out(bounds.columns());
    const std::size_t n = v.size();
    const auto levelOf = [&](std::size_t c) {
        if (pyramid == nullptr) return -1;
        const int level = bounds.levels[c];
        return level >= 0 ? level
                          : pyramid->readLevelForSpan(bounds.bounds[c + 1] - bounds.bounds[c]);
    };
    for (std::size_t c = 0; c < out.size(); ++c) {
        // The values at a column's ends are far apart in memory: start loading those of a few
        // columns on while this one is reduced.
        const std::size_t ahead = c + kPrefetchColumns;
        if (ahead < out.size() && bounds.bounds[ahead] < n) {
            const std::size_t i = bounds.bounds[ahead];
            __builtin_prefetch(v.data() + i);
            if (i > 0) __builtin_prefetch(v.data() + i - 1);
            const int level = levelOf(ahead);
            if (level >= 0) pyramid->prefetchLevel(i, level);
            if (level >= 0 && bounds.levels[ahead] < 0) {
                // An edge inside a bucket: the part-buckets either side are read down to
                // their samples where they matter.
                for (int below = 0; below < level; ++below) pyramid->prefetchLevel(i, below);
                const std::size_t base = PyramidBucketSamples(0);
                __builtin_prefetch(v.data() + (i & ~(base - 1)));
                __builtin_prefetch(v.data() + std::min(n - 1, i | (base - 1)));
            }
        }
        Column& column = out[c];
        column.begin = std::min(bounds.bounds[c], n);
        column.end = std::min(bounds.bounds[c + 1], n);
        if (column.end > column.begin) {
            column.first = static_cast<double>(v[column.begin]);
            column.last = static_cast<double>(v[column.end - 1]);
            const int level = levelOf(c);
            column.range = level >= 0 ? pyramid->range(v, column.begin, column.end, level)
                                      : ScanMinMax(v, column.begin, column.end);
        }
    }
    return out;
}

// FindColumnBounds() and ReduceColumns() for one series.
template <class V>
[[nodiscard]] std::vector<Column> DecimateColumns(columns::TimeColumn t, std::span<const V> v,
                                                  double t0, double t1, int columns,
                                                  const MinMaxPyramid<V>* pyramid = nullptr) {
    t = t.first(std::min(t.size(), v.size()));
    const ColumnBounds bounds =
        pyramid != nullptr
            ? FindColumnBounds(t, t0, t1, columns, pyramid->size(), pyramid->levels())
            : FindColumnBounds(t, t0, t1, columns);
    return ReduceColumns(v.first(t.size()), bounds, pyramid);
}

// The value shown at `time`: the last sample at or before it (values hold until the next
// sample); false before the first sample or for an empty series.
template <class V>
[[nodiscard]] bool ValueAt(const columns::TimeColumn& t, std::span<const V> v, double time,
                           double& value) {
    const std::size_t n = std::min(t.size(), v.size());
    const std::size_t after = t.first(n).upperBound(time);
    if (after == 0) return false;
    value = static_cast<double>(v[after - 1]);
    return true;
}

}  // namespace plot
