// Small-region filter: repaints the regions of a busy binary image that cannot hold the winning outline, found from runs.
#include "small_region_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Small regions are kept out of the outline search only in busy frames: more
// than one in kBusyGroupShare of the eight-column groups on every
// kSampledRowStep-th row change between dark and bright. Elsewhere the
// search is cheap already.
constexpr int kBusyGroupShare = 4;
constexpr int kSampledRowStep = 8;
constexpr int kMaxRegionSide = 32767;  // region bounds are held in 16 bits

}  // namespace

// Keeping small regions out of the outline search.
//
// The outlines of the binary image form a tree: the outer outline of each
// bright region (8-connected), inside it the outline of each of its holes
// (4-connected dark regions), inside those the regions within the holes, and
// so on; findContours lists the tree depth first, so an outline comes after
// every outline around it. An outline inside another encloses no more than
// it, so the first largest outline is always the outer outline of a region
// lying on the frame's dark surroundings. Such a region's outline encloses
// no more than its bounding box in pixel-centre coordinates, (w-1)(h-1), nor
// more than its pixels and everything inside it.
//
// Repainting a region, together with everything inside it, in the colour of
// the region around it removes just that part of the tree. Every other
// region keeps its pixels and the pixels of the regions it borders, so
// border following starts at the same pixel and traces the same points;
// parents and order are unchanged. Holes, and regions on the surroundings
// whose outline cannot pass the area gate, are repainted so: only outlines
// that cannot be the first largest one above the gate disappear, and the
// winner, its points and its place among equal ones are those of the
// unfiltered image.
//
// The regions are found from runs. Each row is split into runs that
// alternate dark, bright, dark..., the first one dark (empty when the row
// starts bright), and ends with the row's width as a sentinel. Runs are
// joined into regions by union-find; a region's root is its first run in
// raster order. Run 0 stands for the dark surroundings of the frame, which
// findContours also sees, and takes in every dark run at the frame's edge.
struct RegionRuns {
    struct Region {
        int32_t pixels;  // its own, then also those of everything inside it
        int16_t minX, maxX, minY, maxY;
    };
    std::vector<int32_t> start;     // first column of each run, sentinels included
    std::vector<int32_t> rowBegin;  // each row's first run, then one past the last
    std::vector<int32_t> link;      // union-find parent of each run
    std::vector<Region> region;     // valid at roots
    std::vector<uint8_t> level;     // at roots: 1 when the region ends up bright

    void reserve(int width, int height) {
        const size_t runs = size_t(width + 2) * size_t(height) + 2;
        if (start.size() < runs) {
            start.resize(runs);
            link.resize(runs);
            region.resize(runs);
            level.resize(runs);
        }
        rowBegin.resize(size_t(height) + 1);
    }
};

namespace {

using Region = RegionRuns::Region;

// Changes between dark and bright along one row of a 0/255 image, as one
// byte per column: 1 where a column differs from the one before it (or,
// for column 0, from dark). Eight columns at a time, in machine words.
constexpr uint64_t kLowBits = 0x0101010101010101ull;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "columns are read as little-endian words");

uint64_t changesIn(const uint8_t* columns, uint64_t& carry) {
    uint64_t w;
    memcpy(&w, columns, sizeof w);  // little-endian: column x + i in byte i
    const uint64_t changes = (w ^ ((w << 8) | carry)) & kLowBits;
    carry = w >> 56;
    return changes;
}

// How many whole eight-column groups of the row hold a change.
int changingGroups(const uint8_t* row, int width) {
    uint64_t carry = 0;
    int count = 0;
    for (int x = 0; x + 8 <= width; x += 8) {
        count += changesIn(row + x, carry) != 0;
    }
    return count;
}

bool isBusy(const cv::Mat& binary) {
    long changing = 0;
    long groups = 0;
    for (int y = 0; y < binary.rows; y += kSampledRowStep) {
        changing += changingGroups(binary.ptr(y), binary.cols);
        groups += binary.cols / 8;
    }
    return changing * kBusyGroupShare > groups;
}

// Writes the starts of one row's runs and its sentinel; returns the end.
int32_t* appendRowRuns(const uint8_t* row, int width, int32_t* out) {
    *out++ = 0;
    uint64_t carry = 0;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Every column is written, and kept by stepping past it only where
        // it changes: no branch per change.
        const uint64_t changes = changesIn(row + x, carry);
        for (int k = 0; k < 8; ++k) {
            *out = x + k;
            out += (changes >> (8 * k)) & 1;
        }
    }
    for (uint8_t previous = uint8_t(carry); x < width; previous = row[x++]) {
        if (row[x] != previous) {
            *out++ = x;
        }
    }
    *out++ = width;
    return out;
}

int32_t findRoot(int32_t* link, int32_t run) {
    while (link[run] != run) {
        link[run] = link[link[run]];  // path halving
        run = link[run];
    }
    return run;
}

// Joins two runs' regions under the earlier root.
void joinRuns(int32_t* link, int32_t a, int32_t b) {
    a = findRoot(link, a);
    b = findRoot(link, b);
    link[std::max(a, b)] = std::min(a, b);
}

// Splits row y into runs and joins each to the runs of row y - 1 it touches:
// dark runs where they share a column, bright runs also diagonally. The
// regions' figures are gathered once they are complete, in settleRegions.
void labelRow(RegionRuns& runs, const cv::Mat& binary, int y, int32_t first) {
    int32_t* start = runs.start.data();
    int32_t* link = runs.link.data();
    Region* region = runs.region.data();
    const int width = binary.cols;
    const int32_t sentinel = int32_t(appendRowRuns(binary.ptr(y), width, start + first) - start) - 1;
    runs.rowBegin[y + 1] = sentinel + 1;
    link[sentinel] = 0;  // read as the run left of the next row's first run
    for (int32_t i = first; i < sentinel; ++i) {
        const int32_t x0 = start[i];
        const int32_t x1 = start[i + 1];
        region[i] = Region{x1 - x0, int16_t(x0), int16_t(x1 - 1), int16_t(y), int16_t(y)};
        link[i] = i;
    }
    // Dark runs at the frame's edge are the surroundings; dark runs are at
    // even places in the row.
    if (y == 0 || y == binary.rows - 1) {
        for (int32_t i = first; i < sentinel; i += 2) {
            link[i] = 0;
        }
    } else {
        link[first] = 0;
        if (((sentinel - 1 - first) & 1) == 0) {
            link[sentinel - 1] = 0;
        }
    }
    if (y == 0) {
        return;
    }
    // Walks both rows' runs in order of their ends, a above and b here; only
    // a row's first run can be empty (the row starts bright).
    const int32_t above = runs.rowBegin[y - 1];
    int32_t a = above + (start[above + 1] == 0);
    int32_t b = first + (start[first + 1] == 0);
    for (;;) {
        const int32_t endA = start[a + 1];
        const int32_t endB = start[b + 1];
        const int32_t brightA = (a - above) & 1;
        if (brightA == ((b - first) & 1)) {
            joinRuns(link, a, b);  // they share a column
        } else if (endA == endB && endA != width) {
            // Both rows change colour here: a bright run ending in one row
            // touches the bright run starting in the other diagonally.
            joinRuns(link, brightA ? a : b, brightA ? b + 1 : a + 1);
        }
        if (std::min(endA, endB) == width) {
            break;
        }
        a += endA <= endB;
        b += endB <= endA;
    }
}

// Points every run at its root, gathers each region's pixels and bounds at
// its root, then adds to each region the pixels of all it encloses. A region
// is enclosed by the region of the run just left of its first run, which has
// an earlier root: counting in reverse raster order completes every region
// before it is added to the one around it.
void settleRegions(RegionRuns& runs, int height) {
    int32_t* link = runs.link.data();
    Region* region = runs.region.data();
    for (int y = 0; y < height; ++y) {
        for (int32_t i = runs.rowBegin[y]; i + 1 < runs.rowBegin[y + 1]; ++i) {
            // A run links to an earlier one, already pointed at its root.
            const int32_t root = link[link[i]];
            link[i] = root;
            // The surroundings need no figures: their runs update their own
            // slot, which nothing reads, and do not wait on one another.
            Region& into = region[root + (root == 0) * i];
            const Region& from = region[i];
            into.pixels += from.pixels & -int32_t(root != i);
            into.minX = std::min(into.minX, from.minX);
            into.maxX = std::max(into.maxX, from.maxX);
            into.maxY = int16_t(y);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int32_t i = runs.rowBegin[y + 1] - 2; i > runs.rowBegin[y]; --i) {
            if (link[i] == i) {
                region[link[i - 1]].pixels += region[i].pixels;
            }
        }
    }
}

// Whether a bright region's outer outline might enclose more than the gate
// (square pixels, whole ones).
bool mightPassGate(const Region& region, int64_t gate) {
    const int32_t w = region.maxX - region.minX;  // extent in pixel centres
    const int32_t h = region.maxY - region.minY;
    return (int64_t(w) * h > gate) & (region.pixels > gate);
}

// Decides each region in raster order, so the region around it is decided
// first, and rewrites every run in its region's colour. Bright regions on
// the surroundings that might pass the gate stay; every other region takes
// the colour that the region around it ends up with.
void repaintSmallRegions(RegionRuns& runs, cv::Mat& binary, int64_t gate) {
    const int32_t* start = runs.start.data();
    const int32_t* link = runs.link.data();
    const Region* region = runs.region.data();
    uint8_t* level = runs.level.data();
    const int width = binary.cols;
    level[0] = 0;
    for (int y = 0; y < binary.rows; ++y) {
        const int32_t first = runs.rowBegin[y];
        uint8_t* row = binary.ptr(y);
        for (int32_t i = first; i + 1 < runs.rowBegin[y + 1]; ++i) {
            const int32_t root = link[i];
            const int32_t around = link[i - 1];
            // Only roots' levels are read: the level written at every other
            // run is never used.
            const bool keep = ((i - first) & 1) & (around == 0) & mightPassGate(region[i], gate);
            level[i] = keep ? 1 : level[around];
            const uint64_t value = level[root] ? ~uint64_t(0) : 0;
            // Eight columns a store: the columns past the run's end belong to
            // the runs after it, written next; near the row's end, no column
            // past it is written.
            const int32_t end = start[i + 1];
            int32_t x = start[i];
            if (end + 8 <= width) {
                for (; x < end; x += 8) {
                    memcpy(row + x, &value, sizeof value);
                }
            } else {
                memset(row + x, int(value & 0xff), size_t(end - x));
            }
        }
    }
}

// Repaints every region of the 0/255 image whose outline cannot be the
// winner above the area gate, with all it encloses, in the colour around it.
void keepSmallRegionsOut(cv::Mat& binary, RegionRuns& runs, int64_t gate) {
    runs.reserve(binary.cols, binary.rows);
    runs.start[0] = 0;
    runs.start[1] = 0;  // run 0, the surroundings, has no columns
    runs.link[0] = 0;
    runs.region[0] = Region{0, 0, 0, 0, 0};
    runs.rowBegin[0] = 1;
    for (int y = 0; y < binary.rows; ++y) {
        labelRow(runs, binary, y, runs.rowBegin[y]);
    }
    settleRegions(runs, binary.rows);
    repaintSmallRegions(runs, binary, gate);
}

}  // namespace

SmallRegionFilter::SmallRegionFilter(double gate, int width, int height)
    : gate_(int64_t(gate)), runs_(std::make_unique<RegionRuns>()) {
    runs_->reserve(width, height);
}

SmallRegionFilter::~SmallRegionFilter() = default;

void SmallRegionFilter::filter(cv::Mat& binary) {
    if (binary.cols <= kMaxRegionSide && binary.rows <= kMaxRegionSide && isBusy(binary)) {
        keepSmallRegionsOut(binary, *runs_, gate_);
    }
}
