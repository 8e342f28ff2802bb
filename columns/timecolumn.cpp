// SPDX-License-Identifier: GPL-3.0-or-later
#include "columns/timecolumn.h"

#include <limits>

namespace columns {

namespace {

// Builds and maintains blocks of 64 stream offsets together with the values that make reading
// their times quick. Appending opens a block or adds a distance to the last one, widening that
// block when a distance no longer fits. Setting a scale, copying and clearing all pass through
// useScale, which refreshes the cached pointers and each block's segment and first time. A
// moved-from store has no data, and the functions here treat it as empty or give it new storage.
// Stores without a scale of their own share one identity scale.
const std::shared_ptr<const TimeScale>& identity() {
    static const auto scale = std::make_shared<const TimeScale>();
    return scale;
}

// log2 of the 16-bit units a distance needs.
unsigned unitsLog(std::uint64_t distance) {
    // The result is a shift: 1 << log units, so 2, 4 or 8 bytes. 65535 still gives 0, while 65536
    // gives 1.
    if (distance <= std::numeric_limits<std::uint16_t>::max()) return 0;
    if (distance <= std::numeric_limits<std::uint32_t>::max()) return 1;
    return 2;
}

// Needs room for 1 << log units at `at`. The wider values go through memcpy because the pool is
// aligned only for 16-bit units; CompactData::offset reads them back the same way.
void put(std::uint16_t* at, unsigned log, std::uint64_t distance) {
    switch (log) {
        case 0:
            *at = static_cast<std::uint16_t>(distance);
            break;
        case 1: {
            const auto d = static_cast<std::uint32_t>(distance);
            std::memcpy(at, &d, sizeof d);
            break;
        }
        default:
            std::memcpy(at, &distance, sizeof distance);
            break;
    }
}

}  // namespace

// The raw pointers stay valid because `scale` shares ownership of the vectors behind them. Needs a
// non-null scale and one firstTimes entry per block.
void CompactData::useScale(std::shared_ptr<const TimeScale> timeScale) {
    scale = std::move(timeScale);
    segments = scale->segments.data();
    bounds = scale->bounds.data();
    boundCount = scale->bounds.size();
    shift = scale->shift;
    // Blocks ascend: each block's segment is found from the one before.
    std::size_t segment = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Block& block = blocks[b];
        while (segment < boundCount && block.first >= bounds[segment]) ++segment;
        block.segment = static_cast<std::uint32_t>(segment);
        firstTimes[b] = segments[segment].at(static_cast<double>(block.first)) - shift;
    }
}

CompactTimes::CompactTimes() : m_data(std::make_unique<CompactData>()) {
    m_data->useScale(identity());
}

// A moved-from source yields an empty store on the identity scale.
CompactTimes::CompactTimes(const CompactTimes& other)
    : m_data(std::make_unique<CompactData>(other.m_data ? *other.m_data : CompactData{})) {
    m_data->useScale(other.m_data ? other.m_data->scale : identity());
}

CompactTimes& CompactTimes::operator=(const CompactTimes& other) {
    // The copy is complete before the old data is replaced, so a failed allocation leaves this
    // store unchanged.
    if (this != &other) *this = CompactTimes(other);
    return *this;
}

void CompactTimes::append(std::uint64_t offset) {
    if (!m_data) *this = CompactTimes();
    CompactData& d = *m_data;
    // Position within the block: sample 64 gives 0 and opens the second block.
    const std::size_t k = d.size & (CompactData::kBlock - 1);
    if (k == 0) {
        const std::size_t segment =
            d.blocks.empty() ? d.scale->segmentOf(offset) : d.blocks.back().segment;
        std::size_t s = segment;
        while (s < d.boundCount && offset >= d.bounds[s]) ++s;
        // The low two bits of `where` start at 0, meaning 16-bit distances. The first sample takes
        // no pool units, so sample k of a block has distance k - 1.
        d.blocks.push_back({offset, static_cast<std::uint64_t>(d.pool.size()) << 2,
                            static_cast<std::uint32_t>(s)});
        d.firstTimes.push_back(d.segments[s].at(static_cast<double>(offset)) - d.shift);
        ++d.size;
        return;
    }
    CompactData::Block& block = d.blocks.back();
    const std::uint64_t distance = offset - block.first;
    auto log = static_cast<unsigned>(block.where & 3U);
    const std::size_t start = block.where >> 2;
    if (const unsigned need = unitsLog(distance); need > log) {
        // Widen the block's distances so far (the block is the pool's last): from the last one
        // back, so that none is overwritten before it is read.
        d.pool.resize(start + ((k - 1) << need));
        for (std::size_t j = k - 1; j-- > 0;) {
            // Reads at the old width, so block.where may change only after this loop. With k = 60,
            // going from 16 to 32 bits, the distance at unit 58 moves to units 116 and 117.
            const std::uint64_t was = d.offset((d.size - k) + 1 + j) - block.first;
            put(d.pool.data() + start + (j << need), need, was);
        }
        log = need;
        block.where = (static_cast<std::uint64_t>(start) << 2) | log;
    }
    const std::size_t at = d.pool.size();
    d.pool.resize(at + (std::size_t{1} << log));
    put(d.pool.data() + at, log, distance);
    ++d.size;
}

void CompactTimes::setScale(std::shared_ptr<const TimeScale> scale) {
    if (!m_data) m_data = std::make_unique<CompactData>();
    m_data->useScale(scale ? std::move(scale) : identity());
}

const std::shared_ptr<const TimeScale>& CompactTimes::scale() const {
    return m_data ? m_data->scale : identity();
}

void CompactTimes::reserve(std::size_t samples, std::size_t units) {
    if (!m_data) *this = CompactTimes();
    // Rounds up, as a partly filled block needs a full entry: 65 samples take (65 + 63) / 64 = 2
    // blocks.
    const std::size_t blocks = (samples + CompactData::kBlock - 1) / CompactData::kBlock;
    m_data->blocks.reserve(blocks);
    m_data->firstTimes.reserve(blocks);
    m_data->pool.reserve(units);
}

void CompactTimes::shrinkToFit() {
    if (!m_data) return;
    m_data->blocks.shrink_to_fit();
    m_data->firstTimes.shrink_to_fit();
    m_data->pool.shrink_to_fit();
}

void CompactTimes::clear() {
    // Held by value, since replacing m_data destroys the member that scale() refers to. Columns
    // taken earlier must not be read after this.
    const std::shared_ptr<const TimeScale> kept = scale();
    m_data = std::make_unique<CompactData>();
    m_data->useScale(kept);
}

std::size_t CompactTimes::bytes() const {
    if (!m_data) return 0;
    return m_data->blocks.size() * sizeof(CompactData::Block) +
           m_data->firstTimes.size() * sizeof(double) + m_data->pool.size() * sizeof(std::uint16_t);
}

std::size_t CompactTimes::reservedBytes() const {
    if (!m_data) return 0;
    return m_data->blocks.capacity() * sizeof(CompactData::Block) +
           m_data->firstTimes.capacity() * sizeof(double) +
           m_data->pool.capacity() * sizeof(std::uint16_t);
}

}  // namespace columns
