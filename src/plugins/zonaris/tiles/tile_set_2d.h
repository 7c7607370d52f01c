#pragma once
// TileSet2D: the grid of rows x cols tiles that the depth blur cuts its output into, about one tile
// per worker, and the overflow by which every tile is widened so that the iris of a pixel just
// outside it still reaches in. `init` picks the grid with the smallest mean padded tile area for a
// worker count; `increase` adds one column or row when the per-worker scratch memory cannot be had.
// Tile i lies in column i mod cols and row i / cols; nominal tiles are width / cols by height / rows
// pixels, the last column and row take the remainder. All of it is a plain value, copied into every
// tile job. Area products and sums are formed in 64 bits, so no frame size can overflow them.

#include <cstdint>
#include <string>

namespace kv {

// Overflow of a tile on each side: left and top negative, right and bottom positive.
struct Rectangle {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

// Pixel range [x0, x_end) x [y0, y_end) of one tile of the unpadded image.
struct Tile_Bounds {
    std::int32_t x0 = 0;
    std::int32_t x_end = 0;
    std::int32_t y0 = 0;
    std::int32_t y_end = 0;

    std::int32_t width() const { return x_end - x0; }
    std::int32_t height() const { return y_end - y0; }
};

struct TileSet2D {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t cpus = 0; // the worker count init was given; increase leaves it
    Rectangle overflow;

    // Stores the image size, overflow and worker count and chooses rows and cols: of the grids
    // r x (cpus / r), r = 1 .. cpus, the one with the smallest mean padded tile area (fewer rows on
    // ties), then narrowed until tiles are at least 4 pixels on each axis. cpus <= 0 gives 1 x 1.
    void init(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t right,
              std::int32_t top, std::int32_t bottom, std::int32_t cpus);

    // Adds a column when nominal tiles are wider than high, else a row, unless that side is 4 pixels
    // or less: then nothing changes and the answer is false.
    bool increase();

    std::int32_t count() const { return rows * cols; }

    // The unpadded pixel range of tile `index` (0 .. count() - 1).
    Tile_Bounds tile(std::int32_t index) const;

    // Margins by which the scratch buffers and the tile jobs widen a tile on each side:
    // max(|left|, |right|) and max(|top|, |bottom|).
    std::int64_t margin_x() const;
    std::int64_t margin_y() const;
};

// Frame nested log output: log_enter writes `message` at level 0 to the process log and indents the
// lines that follow by one more level; log_leave takes the indent back.
void log_enter(const std::string& message);
void log_leave();

} // namespace kv
