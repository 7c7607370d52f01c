// kv-render against the image library's own conversion, class by class. The rows are files of the
// formats kv-render reads, the columns the writers of those it writes (format_holdings.h names both
// lists), each taken from what the format holds as the library writes and reads it back
// (kv_render_table_inputs.h): every writer's base file, each further layout, sample type, inks, views,
// parts and levels its format holds, and properties varied by hand. Each test makes one input file,
// renders it at radius 0 into output formats, and compares each written file with what
// `oiiotool IN -o OUT` writes for the same pair (or, where the library's writer misencodes, with the
// input's own values: kv_render_table_references.h). The library reads both: the table checks that
// kv-render converts as the image tools do (layouts, channel formats, metadata, windows and values), a
// second check beside the format tests, which check values against files made without the library. A
// cell passes with
// - exit 0 and a file that reads back whole (every part and level it claims) with the reference's
//   channels, channel formats, bits per sample, alpha channel, windows and pixels, or
// - a refusal that `named_refusals` expects of that input, saying why: exit 2 before any
//   input is read, a message naming the file and the reason, the target untouched. Any other refusal
//   of a healthy input fails.
// Then copies of the input cut at half its length and at 100 bytes must be refused: exit 2, the target
// untouched; so must copies cut by one byte and by 1 % where the library reads them without a word but
// with other pixels (it fills what is missing). A file of two views is also rendered at radius 5: each
// view as it renders as a file of its own, or a refusal. Every failing cell of a test is listed, each with
// what differed.
//
// At radius 0 both effects copy the Source (`copy_unblurred`: gamma correction and highlights act only
// on a blur) and read no other clip; Zonaris runs without its optional Depth clip. kv-render processes
// in float, which holds every value of every stored format here, so pixels must match exactly, but
// where `check_cell` states the rounding of a division by alpha, of a code value in float, or a lossy
// format's compression. The files are small (36x32, 40x40 tiled).
//
// Which cells run (CI runs the table on 2 cores within minutes): a base file and each property varied
// over one by hand go into every column, a base file through both effects (the effects read and write
// files alike; which one is the only difference); every other file, through one effect (in turn), goes
// into its own format and those whose writer holds what it varies (an int16 TIFF into the formats that
// hold int16): there its layout or sample type must be kept, elsewhere it would only be converted as the
// base file is.
#include <gtest/gtest.h>

#include "format_holdings.h"
#include "image_file_contents.h"
#include "kv_render_table_inputs.h"
#include "kv_render_table_references.h"
#include "render_cell_runner.h"
#include "test_file_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using kv::test::bytes_of_file;
using kv::test::Cell_Run;
using kv::test::Column;
using kv::test::File_Contents;
using kv::test::Input_Facts;
using kv::test::Reference;
using kv::test::References;
using kv::test::write_bytes;
using kv::test::Written_File;

// A column: an output asked of kv-render, and what its writer holds.
struct Table_Column {
    Column column;
    const kv::test::Holdings* writer;
};

// Every writer of a format kv-render writes (format_holdings.h), and float asked into TIFF as users give
// it.
const std::vector<Table_Column>& columns()
{
    static const std::vector<Table_Column> all = [] {
        const std::vector<std::string>& writes = kv::test::kv_render_writes();
        std::vector<Table_Column> c;
        for (const kv::test::Holdings& h : kv::test::format_holdings())
            if (!h.by_hand && kv::test::listed(writes, h.format)) c.push_back({{h.extension}, &h});
        for (const kv::test::Holdings& h : kv::test::format_holdings())
            if (h.format == "tiff") c.push_back({{h.extension, "float"}, &h});
        return c;
    }();
    return all;
}

// The refusals of healthy inputs the table expects, into every column: an input (its row's name, or the
// start of it before a '*'), and what kv-render's message must say.
struct Named_Refusal {
    const char* row;
    const char* reason;
};

const Named_Refusal named_refusals[] = {
    // The effects render light: separated colour is not rendered as if it were.
    {"tif_uint8_cmyk*", "of a separated print, and the effects render light"},
    // One view is rendered at a time; two in one part are not taken for one picture.
    {"exr_stereo", "holds 2 views (left, right) in one part, and kv-render renders one"},
};

// What `named_refusals` expects of an input, or null.
const Named_Refusal* named_refusal(const std::string& row)
{
    for (const Named_Refusal& r : named_refusals) {
        const std::string pattern = r.row;
        if (pattern.ends_with('*') ? row.starts_with(pattern.substr(0, pattern.size() - 1)) : row == pattern)
            return &r;
    }
    return nullptr;
}

struct Effect {
    const char* name;
    const char* plugin;
};

const Effect effects[] = {{"Nebulite", KV_NEBULITE_PLUGIN}, {"Zonaris", KV_ZONARIS_PLUGIN}};

// Under the address sanitizer a run takes about a second, and each test program (CTest starts one for
// each row) and runner two seconds to start, so the table would take half an hour of CI: there each
// input runs its own format's column and every tenth other column, a different tenth from one input to
// the next (each column still meets inputs of several classes), and its copies cut at half its length
// and at 100 bytes; of the files made for a further layout or sample type every second is a row (every
// format's base file is: `rows_run`). Without it, every cell runs. Measured by CTest on 2 jobs of a
// busy machine, 93 rows (63 under the sanitizer): 3 min 15 s in a Release build, 6 min 12 s under the
// sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define KV_TABLE_SUBSET 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_TABLE_SUBSET 1
#endif
#endif
#ifdef KV_TABLE_SUBSET
constexpr size_t column_share = 10;
constexpr size_t generated_share = 2;
constexpr bool all_cuts = false;
#else
constexpr size_t column_share = 1;
constexpr size_t generated_share = 1;
constexpr bool all_cuts = true;
#endif

std::string extension_of(const std::string& file)
{
    return fs::path(file).extension().string().substr(1);
}

// Whether the input `row` (at `at` in the table) runs the column at `c` of `columns()`.
bool runs_column(const kv::test::Input& row, size_t at, size_t c)
{
    const Table_Column& column = columns()[c];
    const bool own = column.column.extension == extension_of(row.file) && column.column.asked.empty();
    const bool holds = column.column.asked.empty() && row.held_by && row.held_by(*column.writer);
    if (!own && !row.every_column && !holds) return false;
    return own || (at + c) % column_share == 0;
}

// The effects an input runs through: both for a base file, else one in turn.
std::vector<const Effect*> effects_of(const kv::test::Input& row, size_t at)
{
    if (row.base) return {&effects[0], &effects[1]};
    return {&effects[at % std::size(effects)]};
}

// What a target holds before a cell runs: a refusal must leave it so.
const std::string earlier_output = "an earlier render, to be replaced only by a whole file\n";

std::string joined(const std::vector<std::string>& lines, const std::string& separator)
{
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : separator) + l;
    return text;
}

// What kv-render printed, on one line, to show with a failure: the end of it, or a sanitizer's report
// from its start.
std::string said(const Cell_Run& run)
{
    std::string text = run.err.empty() ? run.out : run.err;
    if (const size_t report = text.find("ERROR: AddressSanitizer"); report != std::string::npos)
        text = text.substr(report, 900);
    else if (const size_t ub = text.find("runtime error:"); ub != std::string::npos)
        text = text.substr(text.rfind('\n', ub) == std::string::npos ? 0 : text.rfind('\n', ub) + 1, 900);
    else if (text.size() > 400)
        text = "..." + text.substr(text.size() - 400);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    for (size_t at; (at = text.find('\n')) != std::string::npos;)
        text.replace(at, 1, " / ");
    return text;
}

// How a refusal of a healthy input differs from the one `named` expects of it (null: none); empty where
// it is that one.
std::string unexpected_refusal(const Named_Refusal* named, const Cell_Run& run)
{
    if (!named) return "refused a healthy input, which no entry of `named_refusals` expects: " + said(run);
    if (run.err.find(named->reason) == std::string::npos)
        return "refused, but not saying \"" + std::string(named->reason) + "\": " + said(run);
    return {};
}

// One run of kv-render: an effect on an input into a target that holds an earlier file.
struct Cell {
    const Effect* effect = nullptr;
    Column column;
    std::string input;
    fs::path folder; // holds the target alone
    std::string label;
    bool damaged = false;                         // the input is: only a refusal passes
    const Named_Refusal* named_refusal = nullptr; // the refusal expected of a healthy input, if any
    Cell_Run run = {};
    std::vector<std::string> left = {}; // files left beside the target
    std::string alone = {};             // how a run that ended its runner ended in a runner of its own
    File_Contents got = {};             // the written file, when the run ended with 0
};

std::string target_of(const Cell& cell)
{
    return (cell.folder / ("out." + cell.column.extension)).string();
}

// The cells the runners of this process ran, in order (a runner runs many; see render_cell_runner.h).
std::vector<std::string>& cells_run()
{
    static std::vector<std::string> labels;
    return labels;
}

void run_cell(Cell& cell, const fs::path& scratch)
{
    const auto run_once = [&](const fs::path& folder, const std::string& label) {
        fs::create_directories(folder);
        const std::string target = (folder / ("out." + cell.column.extension)).string();
        write_bytes(target, earlier_output);
        std::vector<std::string> args = {cell.effect->plugin, "-i", cell.input, "-o", target, "--set",
                                         "radius=0"};
        if (!cell.column.asked.empty()) args.insert(args.end(), {"-d", cell.column.asked});
        cells_run().push_back(label);
        return kv::test::run_render_cell(args, scratch.string());
    };
    cell.run = run_once(cell.folder, cell.label);
    for (const auto& entry : fs::directory_iterator(cell.folder))
        if (entry.path().filename() != "out." + cell.column.extension)
            cell.left.push_back(entry.path().filename().string());
    // A runner that had run other cells may have been damaged by one of them: the last of them, and
    // whether this one alone ends a runner too, tell where to look.
    if (cell.run.ended && cell.run.runs_before > 0) {
        const std::vector<std::string>& run = cells_run();
        const auto before = static_cast<size_t>(cell.run.runs_before);
        cell.alone = "after " + std::to_string(before) + " other runs in the same process, the last " +
                     run[run.size() - 2] + "; alone: ";
        cell.alone +=
            kv::test::ending_text(run_once(cell.folder.string() + "_alone", cell.label + " (alone)"));
    }
    if (cell.run.code == 0 && !cell.damaged) cell.got = kv::test::read_contents(target_of(cell));
}

// `want` with the channel formats of `got` where these are the Source's own: kv-render keeps each
// channel's format where the output format holds it, where oiiotool makes R, G, B half and Z float, or
// an id uint, all float; kept, every value is held.
kv::test::Level_Contents kept_formats(kv::test::Level_Contents want, const kv::test::Level_Contents& got,
                                      const Input_Facts& facts)
{
    if (got.spec.nchannels != want.spec.nchannels) return want;
    std::vector<OIIO::TypeDesc> formats;
    for (int c = 0; c < want.spec.nchannels; ++c) {
        const OIIO::TypeDesc g = got.spec.channelformat(c), w = want.spec.channelformat(c);
        const auto source = std::find(facts.channels.begin(), facts.channels.end(), got.spec.channel_name(c));
        const bool own = source != facts.channels.end() &&
                         facts.formats[static_cast<size_t>(source - facts.channels.begin())] == g;
        if (g != w && !own) return want;
        formats.push_back(g);
    }
    want.spec.channelformats = formats;
    want.spec.format = formats[0];
    return want;
}

// The failures of a cell: how it ended against what its input, and oiiotool's file, say it must.
std::vector<std::string> check_cell(const Cell& cell, const References& references)
{
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& what) { failures.push_back(what); };
    const Cell_Run& run = cell.run;
    const std::string target = target_of(cell);
    if (!cell.left.empty()) fail("left files beside the target: " + joined(cell.left, ", "));
    if (!cell.alone.empty()) fail(cell.alone);
    const bool untouched = bytes_of_file(target) == earlier_output;
    if (run.code == 2 || cell.damaged) {
        if (run.code != 2) fail(kv::test::ending_text(run) + ", want a refusal (exit 2): " + said(run));
        if (!untouched) fail("the target was replaced or removed");
        if (run.code == 2 &&
            (run.err.find("kv-render: ") == std::string::npos ||
             (run.err.find(target) == std::string::npos && run.err.find(cell.input) == std::string::npos)))
            fail("the refusal names neither the input nor the output: '" + said(run) + "'");
        if (cell.damaged) return failures;
        if (const std::string unexpected = unexpected_refusal(cell.named_refusal, run); !unexpected.empty())
            fail(unexpected);
        if (run.out.find("input Source:") != std::string::npos)
            fail("refused after the input was read: " + said(run));
        return failures;
    }
    if (run.code != 0) {
        fail(kv::test::ending_text(run) + ": " + said(run));
        if (!untouched) fail("the target was replaced or removed");
        return failures;
    }
    const File_Contents& got = cell.got;
    if (!got.error.empty()) {
        fail("exit 0, but the written file does not read whole: " + got.error);
        return failures;
    }

    const Input_Facts& facts = references.facts;
    const Reference reference = reference_for(references, {cell.column, cell.effect->name, target, &got});
    if (reference.contents.parts.empty()) {
        fail(
            "exit 0, but oiiotool writes no file of this input's layouts for this format: want a refusal "
            "before reading (exit 2)");
        return failures;
    }
    const File_Contents& want = reference.contents;

    // Every part, or the part read with every other part said to be left out (by name, where it has
    // one), in what kv-render printed besides the file names.
    if (got.parts.size() == 1 && facts.part_names.size() > 1) {
        std::string text = run.out + run.err;
        for (const std::string& path : {cell.input, target})
            for (size_t at; (at = text.find(path)) != std::string::npos;)
                text.erase(at, path.size());
        const auto says = [&](const std::string& word) {
            return std::regex_search(text, std::regex("\\b" + word + "\\b", std::regex::icase));
        };
        bool told = says("parts?") || says("pages?");
        for (size_t p = 1; p < facts.part_names.size(); ++p)
            told = told && (facts.part_names[p].empty() || says(facts.part_names[p]));
        if (!told)
            fail("wrote 1 of the input's " + std::to_string(facts.part_names.size()) +
                 " parts, and did not say which it left out: " + said(run));
    } else if (got.parts.size() > 1 && got.parts.size() != want.parts.size()) {
        fail("wrote " + std::to_string(got.parts.size()) + " parts, want " +
             std::to_string(want.parts.size()));
    }
    const size_t parts = std::min(got.parts.size(), want.parts.size());
    for (size_t p = 0; p < parts; ++p) {
        const std::string where = parts > 1 ? "part " + std::to_string(p) + ": " : "";
        const kv::test::Level_Contents& g = got.parts[p][0];
        const kv::test::Level_Contents w = kept_formats(want.parts[p][0], g, facts);
        // Straight colour is compared multiplied by its alpha. Divided from premultiplied values (or
        // by an alpha the output holds otherwise than the input), it is off by up to half a code value
        // over the alpha where kv-render divides by the alpha as the output stores it, and oiiotool by
        // the alpha before it is rounded; a quotient of exactly half a code value rounds either way:
        // 1.5 code values once multiplied again, and two units in the last place of a float.
        kv::test::Comparison comparison{kv::test::reads_straight(target), reference.straight, 0, 0};
        std::vector<float> want_alpha;
        if (const int a = kv::test::alpha_index(w.spec); a >= 0)
            for (size_t i = static_cast<size_t>(a); i < w.values.size();
                 i += static_cast<size_t>(w.spec.nchannels))
                want_alpha.push_back(w.values[i]);
        if ((comparison.premultiply_got || comparison.premultiply_want) &&
            (comparison.premultiply_got != comparison.premultiply_want || !facts.straight ||
             want_alpha != facts.alpha_values)) {
            comparison.codes = 1.5f;
            comparison.units = 2;
        }
        // A code value in float: kv-render divides it by the largest code (48 / 255 is 0.188235298,
        // the nearest float), the image library multiplies it by the reciprocal (0.188235313).
        if (facts.integer) comparison.units = std::max(comparison.units, 1.0f);
        // A lossy format: the picture handed to its writer otherwise (a code value of difference, an
        // alpha of 1 that the writer leaves out) is encoded otherwise, pixel by pixel; the means of
        // blocks of pixels each stay within what the compression moves them (the input's own values
        // too, against what the writer made of them).
        if (reference.block > 1) {
            comparison.block = reference.block;
            comparison.codes = std::max(comparison.codes, 1.5f) + 2 * reference.compression_codes;
        }
        for (const std::string& d : kv::test::level_differences(g, w, comparison))
            fail(where +
                 (reference.own_values
                      ? "against the input's own values (the library's writer misencodes straight colour): "
                      : "") +
                 d);
        // One plain image, or every level oiiotool writes, at its sizes.
        const auto &gl = got.parts[p], &wl = want.parts[p];
        if (gl.size() != 1 && gl.size() != wl.size())
            fail(where + std::to_string(gl.size()) + " levels, want 1 or " + std::to_string(wl.size()));
        for (size_t l = 1; l < std::min(gl.size(), wl.size()); ++l)
            if (gl[l].spec.width != wl[l].spec.width || gl[l].spec.height != wl[l].spec.height)
                fail(where + "level " + std::to_string(l) + " is " + std::to_string(gl[l].spec.width) + "x" +
                     std::to_string(gl[l].spec.height) + ", want " + std::to_string(wl[l].spec.width) + "x" +
                     std::to_string(wl[l].spec.height));
    }
    return failures;
}

fs::path make_folder(const std::string& name)
{
    const fs::path dir =
        fs::temp_directory_path() / ("kv_render_table_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "scratch");
    return dir;
}

// How the library reads a cut copy of a file, against the whole file: as it (the cut lost nothing it
// reads), without a word but with other pixels (it fills what is missing), or with a word. Asked of a
// runner (render_cells/kv_render_cells.cpp), which compares the first parts: a reader may crash on a cut
// file.
enum class Cut_Reading { as_whole, filled_silently, refused };

Cut_Reading read_cut(const std::string& whole, const std::string& cut, const fs::path& scratch)
{
    cells_run().push_back("reading " + cut);
    const Cell_Run run = kv::test::run_render_cell({"--compare-reading", whole, cut}, scratch.string());
    return run.code == 0   ? Cut_Reading::as_whole
           : run.code == 1 ? Cut_Reading::filled_silently
                           : Cut_Reading::refused;
}

// Which cut copies `damaged_cells` makes.
enum class Cuts {
    unread, // at half the length and at 100 bytes, without reading them (the file claims too much)
    halves, // at half the length and at 100 bytes
    all,    // and by one byte and by 1 %
};

// Copies of `input` cut at half its length and at 100 bytes, and by one byte and by 1 % where the
// library fills the cut silently, each through one effect into the input's own format (OpenEXR for a
// format the library does not write): every cell must refuse. A cut that loses nothing the library
// reads (the end marker of a small PNG) is left out.
std::vector<Cell> damaged_cells(const fs::path& dir, const std::string& input, const std::string& label,
                                const Effect& effect, Cuts cuts)
{
    std::vector<Cell> cells;
    const std::string whole = bytes_of_file(input);
    const std::string file = fs::path(input).filename().string();
    const bool writable = std::any_of(columns().begin(), columns().end(), [&](const Table_Column& c) {
        return c.column.extension == extension_of(file);
    });
    const Column own = {writable ? extension_of(file) : "exr"};
    const auto cut_path = [&](size_t length) {
        return (dir / ("cut_" + std::to_string(length) + "_" + file)).string();
    };
    std::vector<size_t> lengths;
    for (const size_t length : {whole.size() / 2, size_t{100}, whole.size() - 1,
                                whole.size() - std::max<size_t>(1, whole.size() / 100)}) {
        if (length >= whole.size() || std::find(lengths.begin(), lengths.end(), length) != lengths.end())
            continue;
        write_bytes(cut_path(length), whole.substr(0, length));
        const bool always = length == whole.size() / 2 || length == 100;
        if (!always && cuts != Cuts::all) continue;
        if (cuts == Cuts::unread) {
            lengths.push_back(length);
            continue;
        }
        const Cut_Reading reading = read_cut(input, cut_path(length), dir / "scratch");
        if (always ? reading != Cut_Reading::as_whole : reading == Cut_Reading::filled_silently)
            lengths.push_back(length);
    }
    for (const size_t length : lengths)
        cells.push_back({&effect, own, cut_path(length), dir / "cells" / ("cut_" + std::to_string(length)),
                         file + " (" + label + ") cut at " + std::to_string(length) + " of " +
                             std::to_string(whole.size()) + " bytes -> " + effect.name + " -> " +
                             column_name(own),
                         true});
    return cells;
}

// Runs the cells, writes oiiotool's files for those that wrote one, and returns every failing cell
// with its failures.
std::string failing_cells(std::vector<Cell>& cells, const fs::path& dir, const std::string& input)
{
    for (Cell& cell : cells)
        run_cell(cell, dir / "scratch");
    std::vector<Written_File> written;
    for (const Cell& cell : cells)
        if (cell.run.code == 0 && !cell.damaged)
            written.push_back({cell.column, cell.effect->name, target_of(cell), &cell.got});
    const References references = write_references(input, written, dir / "reference");
    std::vector<std::string> report;
    for (const Cell& cell : cells)
        if (const std::vector<std::string> failures = check_cell(cell, references); !failures.empty())
            report.push_back(cell.label + ":\n    " + joined(failures, "\n    "));
    if (report.empty()) return {};
    return std::to_string(report.size()) + " failing cells:\n" + joined(report, "\n");
}

// The views a part declares: OpenEXR's multiView names, or a view of its own.
std::vector<std::string> views_of(const OIIO::ImageSpec& spec)
{
    std::vector<std::string> views;
    if (const OIIO::ParamValue* p = spec.find_attribute("multiView");
        p && p->type().basetype == OIIO::TypeDesc::STRING)
        for (size_t i = 0; i < static_cast<size_t>(p->nvalues()) * p->type().basevalues(); ++i)
            views.emplace_back(static_cast<const OIIO::ustring*>(p->data())[i].string());
    if (const std::string view = spec.get_string_attribute("view"); !view.empty()) views.push_back(view);
    return views;
}

bool has_views(const File_Contents& file)
{
    return std::any_of(file.parts.begin(), file.parts.end(),
                       [](const auto& part) { return !views_of(part[0].spec).empty(); });
}

// The channels of one view in a part of `views`: the first view's are the plain names, another's are
// prefixed by its name (OpenEXR's multiView).
std::vector<int> view_channels(const OIIO::ImageSpec& spec, const std::vector<std::string>& views,
                               const std::string& view)
{
    std::vector<int> channels;
    for (int c = 0; c < spec.nchannels; ++c) {
        const std::string name = spec.channel_name(c);
        const auto dot = name.find('.');
        const std::string prefix = dot == std::string::npos ? "" : name.substr(0, dot);
        const bool other_view = std::find(views.begin(), views.end(), prefix) != views.end();
        if (other_view ? prefix == view : view == views[0]) channels.push_back(c);
    }
    return channels;
}

std::string unprefixed(const std::string& name)
{
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// A stereo file (the row `row`) rendered at radius 5 (a blur): refused as `named_refusals` expects, or
// every view it declares rendered as that view renders as a file of its own (taken from the input by
// oiiotool). A file declaring two views with one of them unblurred fails.
std::string views_rendered(const fs::path& dir, const std::string& input, const std::string& row)
{
    const fs::path folder = dir / "views";
    fs::create_directories(folder);
    const auto render = [&](const std::string& in, const std::string& out) {
        write_bytes(out, earlier_output);
        return kv::test::run_render_cell({effects[0].plugin, "-i", in, "-o", out, "--set", "radius=5"},
                                         (dir / "scratch").string());
    };
    const std::string target = (folder / "stereo.exr").string();
    const Cell_Run run = render(input, target);
    const std::string label = fs::path(input).filename().string() + " -> Nebulite radius 5 -> .exr: ";
    if (run.code == 2) {
        if (const std::string unexpected = unexpected_refusal(named_refusal(row), run); !unexpected.empty())
            return label + unexpected + "\n";
        return bytes_of_file(target) == earlier_output ? ""
                                                       : label + "refused, but the target was replaced\n";
    }
    if (run.code != 0) return label + kv::test::ending_text(run) + ": " + said(run) + "\n";
    const File_Contents got = kv::test::read_contents(target), in = kv::test::read_contents(input);
    if (!got.error.empty()) return label + "the written file does not read whole: " + got.error + "\n";
    std::string failures;
    for (size_t p = 0; p < got.parts.size(); ++p) {
        const kv::test::Level_Contents& g = got.parts[p][0];
        const std::vector<std::string> views = views_of(g.spec);
        for (const std::string& view : views) {
            // The view alone, from the input's part that holds it.
            std::string steps;
            for (size_t q = 0; q < in.parts.size() && steps.empty(); ++q) {
                const OIIO::ImageSpec& s = in.parts[q][0].spec;
                const std::vector<std::string> declared = views_of(s);
                if (std::find(declared.begin(), declared.end(), view) == declared.end()) continue;
                steps = "--subimage " + std::to_string(q) + " --ch ";
                for (const int c : view_channels(s, declared, view))
                    steps += unprefixed(s.channel_name(c)) + "=" + std::string(s.channel_name(c)) + ",";
                steps.pop_back();
            }
            const std::string alone = (folder / ("view_" + view + ".exr")).string(),
                              rendered = (folder / ("rendered_" + view + ".exr")).string();
            (void)std::system(
                ("oiiotool '" + input + "' " + steps + " -o '" + alone + "' >/dev/null 2>&1").c_str());
            const Cell_Run own = render(alone, rendered);
            const File_Contents want = kv::test::read_contents(rendered);
            if (own.code != 0 || !want.error.empty()) {
                failures += label + "view " + view + " alone does not render: " + said(own) + "\n";
                continue;
            }
            const kv::test::Level_Contents& w = want.parts[0][0];
            const std::vector<int> channels = view_channels(g.spec, views, view);
            for (const int c : channels) {
                const std::string name = unprefixed(g.spec.channel_name(c));
                const int wc = w.spec.channelindex(name);
                if (wc < 0 || w.values.size() / static_cast<size_t>(w.spec.nchannels) !=
                                  g.values.size() / static_cast<size_t>(g.spec.nchannels)) {
                    failures +=
                        label + "view " + view + ": channel " + name + " does not match its own render\n";
                    break;
                }
                size_t differ = 0;
                const size_t pixels = g.values.size() / static_cast<size_t>(g.spec.nchannels);
                for (size_t i = 0; i < pixels; ++i)
                    differ += g.values[i * static_cast<size_t>(g.spec.nchannels) + static_cast<size_t>(c)] !=
                              w.values[i * static_cast<size_t>(w.spec.nchannels) + static_cast<size_t>(wc)];
                if (differ > 0) {
                    failures += label + "part " + std::to_string(p) + " declares views " +
                                joined(views, ", ") + ", but " + std::to_string(differ) + " of " +
                                std::to_string(pixels) + " values of view " + view + "'s " + name +
                                " differ from the view rendered as a file of its own\n";
                    break;
                }
            }
        }
    }
    return failures;
}

class Kv_Render_Table : public testing::TestWithParam<kv::test::Input> {
protected:
    void SetUp() override { dir_ = make_folder(GetParam().name); }
    void TearDown() override
    {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    fs::path dir_;
};

} // namespace

namespace kv::test {

// The input's name, where a failing test names its parameter.
void PrintTo(const Input& input, std::ostream* out)
{
    *out << input.name;
}

} // namespace kv::test

namespace {

TEST_P(Kv_Render_Table, EachCellWritesWhatTheImageLibraryWritesOrRefuses)
{
    const kv::test::Input& row = GetParam();
    const std::string input = (dir_ / row.file).string();
    kv::test::write_input(row, input);
    const File_Contents made = kv::test::read_contents(input);
    ASSERT_TRUE(made.error.empty()) << made.error;
    const std::vector<kv::test::Input>& rows = kv::test::table_inputs();
    const auto at = static_cast<size_t>(
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == row.name; }) -
        rows.begin());
    std::vector<Cell> cells;
    for (const Effect* effect : effects_of(row, at))
        for (size_t c = 0; c < columns().size(); ++c) {
            if (!runs_column(row, at, c)) continue;
            const Column column = columns()[c].column;
            cells.push_back(
                {effect, column, input,
                 dir_ / "cells" / (std::string(effect->name) + "_" + column_id(column)),
                 row.file + " (" + row.name + ") -> " + effect->name + " -> " + column_name(column), false,
                 named_refusal(row.name)});
        }
    const std::vector<Cell> damaged =
        damaged_cells(dir_, input, row.name, *effects_of(row, at)[0], all_cuts ? Cuts::all : Cuts::halves);
    cells.insert(cells.end(), damaged.begin(), damaged.end());
    std::string failing = failing_cells(cells, dir_, input);
    if (has_views(made)) failing += views_rendered(dir_, input, row.name);
    EXPECT_TRUE(failing.empty()) << failing;
}

// A TIFF of a few hundred bytes whose header claims 10000 x 10000 pixels (1.5 GiB as float RGBA, within
// the default image memory) is damaged: refused by both effects, whole or cut, before it is rendered.
TEST(Kv_Render_Table_Damaged, TinyFileClaimingAHugeImageIsRefused)
{
    const fs::path dir = make_folder("claims_10000");
    const std::string input = (dir / "claims_10000.tif").string();
    kv::test::write_tiff_claiming(input, 10000);
    std::vector<Cell> cells;
    for (const Effect& effect : effects)
        cells.push_back({&effect,
                         {"exr"},
                         input,
                         dir / "cells" / effect.name,
                         "claims_10000.tif -> " + std::string(effect.name) + " -> .exr",
                         true});
    // Not read by oiiotool: it would take the claimed pixels.
    const std::vector<Cell> damaged =
        damaged_cells(dir, input, "claims 10000 x 10000", effects[0], Cuts::unread);
    cells.insert(cells.end(), damaged.begin(), damaged.end());
    const std::string failing = failing_cells(cells, dir, input);
    EXPECT_TRUE(failing.empty()) << failing;
    if (failing.empty()) fs::remove_all(dir);
}

// The rows that run: under the address sanitizer, every second file made for a layout or sample type is
// left out (a test of its own would cost the start of a program).
std::vector<kv::test::Input> rows_run()
{
    const std::vector<kv::test::Input>& rows = kv::test::table_inputs();
    std::vector<kv::test::Input> run;
    for (size_t at = 0; at < rows.size(); ++at)
        if (rows[at].every_column || at % generated_share == 0) run.push_back(rows[at]);
    return run;
}

INSTANTIATE_TEST_SUITE_P(Files, Kv_Render_Table, testing::ValuesIn(rows_run()),
                         [](const testing::TestParamInfo<kv::test::Input>& info) { return info.param.name; });

} // namespace
