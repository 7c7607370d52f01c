/*
 * Chooses and refines the grid of output tiles the depth blur renders, one job per tile. `init`
 * tries every row count up to the worker count and keeps the grid whose padded tiles are smallest
 * on average. `increase` then adds one split at a time when scratch memory runs short. `tile`
 * turns an index into pixel bounds, and the margins come from the overflow's larger side on each
 * axis. `init` and `increase` each pair `log_enter` with `log_leave`, so the log's indent comes
 * back level.
 */
#include "plugins/zonaris/tiles/tile_set_2d.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "util/log.h"

namespace kv {

namespace {

// Smallest tile side, in pixels, that init leaves and increase still splits above.
constexpr std::int32_t min_tile_side = 4;

// std::llabs works in 64 bits, so even the magnitude of the most negative int32 fits.
std::int64_t larger_magnitude(std::int32_t a, std::int32_t b)
{
    return std::max(std::llabs(a), std::llabs(b));
}

} // namespace

void log_enter(const std::string& message)
{
    // The message is written before indenting, so it stays at the caller's level and only the
    // lines after it move in.
    process_log().write(message, 0);
    process_log().change_indent(1);
}

void log_leave()
{
    process_log().change_indent(-1);
}

void TileSet2D::init(std::int32_t width_, std::int32_t height_, std::int32_t left, std::int32_t right,
                     std::int32_t top, std::int32_t bottom, std::int32_t cpus_)
{
    std::ostringstream message;
    message << "TileSet2D::init (width=" << width_ << ", height=" << height_ << ", overflow ="
            << "(Rectangle - left: " << left << ", right: " << right << ", top: " << top
            << ", bottom: " << bottom << ")"
            << ", cpus=" << cpus_ << ")"
            << "\n";
    log_enter(message.str());

    width = width_;
    height = height_;
    overflow = Rectangle{left, right, top, bottom};
    cpus = cpus_;
    rows = 1;
    cols = 1;

    if (cpus > 0) {
        // Starting at the largest double makes the first grid always win once; the strict
        // comparison below keeps the earlier grid, with fewer rows, on ties.
        double best = std::numeric_limits<double>::max();
        for (std::int32_t r = 1; r <= cpus; ++r) {
            // Integer division can leave workers over: cpus 5 with r 2 gives c 2, so only 4 tiles.
            const std::int32_t c = cpus / r;
            const std::int64_t tw = width / c;
            const std::int64_t th = height / r;
            double sum = 0.0;
            for (std::int64_t i = 0; i < std::int64_t(r) * c; ++i) {
                const std::int64_t k = i % c;
                const std::int64_t j = i / c;
                const std::int64_t x_end = k == c - 1 ? width : (k + 1) * tw;
                const std::int64_t y_end = j == r - 1 ? height : (j + 1) * th;
                // A negative left widens the tile. Width 1000, c 2, left -20, right 20: both tiles
                // come out 540 wide.
                const std::int64_t padded_w = x_end + overflow.right - (k * tw + overflow.left);
                const std::int64_t padded_h = y_end + overflow.bottom - (j * th + overflow.top);
                // Exact for any real image (below 2^53), and free of overflow for any input.
                sum += double(padded_w) * double(padded_h);
            }
            const double mean = sum / double(std::int64_t(r) * c);
            if (mean < best) {
                best = mean;
                rows = r;
                cols = c;
            }
        }
        // The grid is narrowed after it is chosen, but a single column or row stays even on an
        // image under 4 pixels.
        while (cols >= 2 && width / cols < min_tile_side) {
            --cols;
        }
        while (rows >= 2 && height / rows < min_tile_side) {
            --rows;
        }
    }
    log_leave();
}

bool TileSet2D::increase()
{
    log_enter("TileSet2D::increase ()\n");
    bool split = false;
    if (rows >= 1 && cols >= 1) {
        const std::int32_t tw = width / cols;
        const std::int32_t th = height / rows;
        // Square tiles get a new row, and a side of exactly 4 is never split.
        if (tw > th) {
            if (tw > min_tile_side) {
                ++cols;
                split = true;
            }
        } else if (th > min_tile_side) {
            ++rows;
            split = true;
        }
    }
    if (split) {
        std::ostringstream message;
        message << "cols: " << cols << " rows: " << rows << "\n";
        process_log().write(message.str(), 1);
    }
    log_leave();
    return split;
}

Tile_Bounds TileSet2D::tile(std::int32_t index) const
{
    Tile_Bounds t;
    if (rows < 1 || cols < 1) {
        return t;
    }
    const std::int32_t column = index % cols;
    const std::int32_t row = index / cols;
    const std::int32_t tw = width / cols;
    const std::int32_t th = height / rows;
    t.x0 = column * tw;
    // Width 1003 with 2 columns gives tw 501, so column 1 spans 501 to 1003.
    t.x_end = column == cols - 1 ? width : t.x0 + tw;
    t.y0 = row * th;
    t.y_end = row == rows - 1 ? height : t.y0 + th;
    return t;
}

std::int64_t TileSet2D::margin_x() const
{
    return larger_magnitude(overflow.left, overflow.right);
}

std::int64_t TileSet2D::margin_y() const
{
    return larger_magnitude(overflow.top, overflow.bottom);
}

} // namespace kv
