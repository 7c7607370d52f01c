#pragma once
// Run-length table of one iris shape: per row around the iris centre, the columns where the iris
// value changes and by how much, with the total weight of the shape and its reciprocal.

#include <cstdint>
#include <memory>

#include "util/render_context.h"

namespace kv {

class Mapped_Memory;

// One change of the iris value along a row.
struct Lens_Span {
    float step;          // value(x) - value(x - 1)
    float coverage_step; // the same for the plain coverage (shape without border shading)
    std::int32_t x;      // column relative to the iris centre
};
static_assert(sizeof(Lens_Span) == 12, "span records are packed as three 4-byte fields");

// x of the record that closes every row; readers walk a row until they meet it.
inline constexpr std::int32_t lens_span_terminator = 0x3fffffff;

struct LensInformation {
    Lens_Span* spans = nullptr;            // all records of all rows, row after row
    std::uint32_t* span_count = nullptr;   // per row: counted records (the closing ones not counted)
    std::uint32_t* first_span = nullptr;   // per row: index of the row's first record in spans
    std::int32_t first_row = 0;            // first row (relative to the centre) holding a record
    std::int32_t last_row = 0;             // last row holding a record
    std::int32_t row_offset = 0;           // row r uses entry row_offset + r of the row tables
    double normaliser = 0.0;               // 1 / total, 0 when total is 0
    double total = 0.0;                    // sum of the iris value over all pixels of the table
    double radius = 0.0;                   // horizontal radius the table was built for
    std::shared_ptr<Mapped_Memory> memory; // owner of the tables when the entry owns them

    // Forgets the tables; normaliser, total and radius are rewritten by every builder.
    void clear();
};

// The height-to-width ratio a table is drawn with: q, but never flatter than 0.05 (and 0.05 for NaN).
double lens_height_ratio(double q);

// How far from its centre a table's weight can lie, in whole pixels on each axis (never below 0;
// NaN for a NaN radius).
struct Lens_Reach {
    double x = 0.0;
    double y = 0.0;
};

// The reach of the polygon of a table for horizontal radius R and height ratio q, as drawn: a pixel
// carries weight only when its centre lies strictly inside the ellipse of radii R and
// lens_height_ratio(q) R, so on each axis the reach is the largest whole number below that radius.
// This holds for the shapes the effects' parameters allow (2 facets or more, rounded 0 or more, a
// shaded ring's thickness 0 .. 1); lens_shape_reach covers every shape.
Lens_Reach lens_reach(double R, double q);

// lens_reach where the shape keeps to that ellipse, else the columns and rows the table spans, which
// hold any shape. The arguments are those of build_lens_information.
Lens_Reach lens_shape_reach(double R, double q, int facets, double rounded, double border_thickness,
                            double border_brightness);

// Bytes of scratch that build_lens_information needs for a polygon of horizontal radius R,
// border brightness b and height-to-width ratio q. Pass the same b as to the builder.
std::int64_t lens_information_size(double R, double border_brightness, double q);

// Fills `lens` with the polygonal iris, its tables placed in `scratch` (at least
// lens_information_size(R, border_brightness, q) bytes, outliving every reader).
// R: horizontal radius in pixels; q: vertical / horizontal radius; angle in radians; rounded
// 0 (straight facets) .. 1 (circular); border_thickness as a fraction of R; border_brightness
// -1 .. 1. No remap table is supported: pass null and 0. The context is used for abort checks.
void build_lens_information(LensInformation& lens, void* scratch, int facets, const float* remap_table,
                            int remap_table_size, Render_Context render_context, double R, double rounded,
                            double angle, double border_thickness, double border_brightness, double q);

namespace lens_detail {
// The same table, evaluating every column against every facet instead of skipping the flat runs
// and measuring only the nearest facets. Tests compare it with the fast build; the results must
// agree record for record.
void build_lens_information_every_column(LensInformation& lens, void* scratch, int facets,
                                         Render_Context render_context, double R, double rounded,
                                         double angle, double border_thickness, double border_brightness,
                                         double q);
} // namespace lens_detail

} // namespace kv
