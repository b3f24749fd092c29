/*
 * Turns a defect map and line flags into text reports. Flagged lines are counted first and then
 * wiped from the map, so that what remains are point defects, which are classed by how many
 * defective neighbours they have. The summary goes to ".txt"; with detail set, the positions go to
 * ".xy" and those new since a previous map to ".add". Each report is built in memory through File
 * and reaches the disk only in Close.
 */
#include "morvane/DefectReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quillon/platform/WholeFile.h>
#include <vector>

namespace morvane {

namespace {

// The report is printed into memory and put down whole when closed: a disk that runs out leaves
// the older report, never one cut short.
struct File {
    std::FILE *f = nullptr;
    std::string path;
    char *buffer = nullptr;
    std::size_t size = 0;
    // A report not closed is dropped.
    ~File() {
        // The stream must be closed before the buffer is freed, since closing may still write to
        // it. After Close f is null and only the buffer is left to free.
        if (f) std::fclose(f);
        std::free(buffer);
    }
    bool Open(const std::string &target) {
        path = target;
        f = ::open_memstream(&buffer, &size);
        return f != nullptr;
    }
    bool Close() {
        if (!f) return false;
        // buffer and size are settled only once the stream is flushed or closed, so the file is
        // written after fclose.
        const bool ok = std::ferror(f) == 0 && std::fclose(f) == 0;
        f = nullptr;
        return ok && quillon::platform::writeWholeFile(path, buffer, size);
    }
};

// A (W + 2) x (H + 2) copy with a zero frame, so 3 x 3 neighbourhoods need no bounds tests.
struct Padded {
    int W, H;
    std::vector<uint8_t> cells;
    Padded(int w, int h) : W(w), H(h), cells(std::size_t(w + 2) * std::size_t(h + 2), 0) {}
    // Accepts x from -1 to W and y from -1 to H. With W = 4 a row takes 6 cells, so at(-1, -1) is
    // cell 0 and at(0, 0) is cell 7.
    uint8_t &at(int x, int y) { return cells[std::size_t(y + 1) * std::size_t(W + 2) + std::size_t(x + 1)]; }
    void Fill(const uint8_t *map) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = map[std::size_t(y) * std::size_t(W) + std::size_t(x)] ? 1 : 0;
    }
    // Counts the centre as well, so a set cell yields 1 to 9 and its number of defective
    // neighbours is the result less 1.
    int Around(int x, int y) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) n += at(x + dx, y + dy) != 0;
        return n;
    }
    void ClearRow(int y) {
        for (int x = 0; x < W; ++x) at(x, y) = 0;
    }
    // The range excludes y1.
    void ClearColumn(int x, int y0, int y1) {
        for (int y = y0; y < y1; ++y) at(x, y) = 0;
    }
    // Clears flagged rows, and flagged columns whole or per half when bottom flags exist.
    void ClearLines(const uint8_t *rows, const uint8_t *cols, const uint8_t *bottom) {
        if (rows)
            for (int y = 0; y < H; ++y)
                if (rows[y]) ClearRow(y);
        for (int x = 0; x < W; ++x) {
            // With bottom flags, cols governs only the rows above H / 2. For H = 5 the top half is
            // rows 0 and 1, the bottom half rows 2 to 4.
            if (cols && cols[x]) ClearColumn(x, 0, bottom ? H / 2 : H);
            if (bottom && bottom[x]) ClearColumn(x, H / 2, H);
        }
    }
};

struct LineStats {
    int single = 0, dbl = 0, triple = 0, count = 0, gap = 0;
};

// Runs of one flag array: classified by the next two flags; the gap from the previous run's
// last line to a run's start.
void CountRuns(const uint8_t *flags, int length, int gapStart, LineStats &s) {
    // Stays at gapStart when there are fewer than two runs, so a report without a gap shows the
    // full length.
    s.gap = gapStart;
    int last = -1;
    for (int i = 0; i < length; ++i) {
        if (!flags[i]) continue;
        // Only the first line of a run is classified, and runs longer than three count as triple.
        // Flags at 3, 4 and 9 give one double, one single and a gap of 9 - 4 = 5.
        if (i == 0 || !flags[i - 1]) {
            const bool next = i + 1 < length && flags[i + 1];
            const bool second = i + 2 < length && flags[i + 2];
            if (next && second)
                ++s.triple;
            else if (next)
                ++s.dbl;
            else
                ++s.single;
            if (last >= 0) s.gap = std::min(s.gap, i - last);
        }
        ++s.count;
        last = i;
    }
}

// The title is used as the printf format and must hold exactly one %d for the count. Missing flags
// print a count of 0 and no list.
void ListFlags(std::FILE *f, const char *title, const uint8_t *flags, int length) {
    int n = 0;
    if (flags)
        for (int i = 0; i < length; ++i) n += flags[i] != 0;
    std::fprintf(f, title, n);
    if (flags)
        for (int i = 0; i < length; ++i)
            if (flags[i]) std::fprintf(f, "%d\n", i);
}

// Flags set now and not before; count 0 and no list when either array is missing.
void ListAdded(std::FILE *f, const char *title, const uint8_t *now, const uint8_t *before, int length) {
    if (!now || !before) {
        std::fprintf(f, title, 0);
        return;
    }
    std::vector<uint8_t> added(std::size_t(length), 0);
    for (int i = 0; i < length; ++i) added[std::size_t(i)] = now[i] && !before[i];
    ListFlags(f, title, added.data(), length);
}

}  // namespace

// Returns false without a map, with an empty size, or when a report cannot be opened or written.
// The ".txt" is finished before the detail reports begin, so it remains even if they fail.
bool WriteDefectReport(const DefectReportInput &in) {
    const int W = in.width, H = in.height;
    if (!in.map || W <= 0 || H <= 0) return false;
    Padded map(W, H), marks(W, H);
    map.Fill(in.map);

    // Line statistics; flagged lines leave the map.
    LineStats rows, top, bottom;
    if (in.rowFlags) CountRuns(in.rowFlags, H, H, rows);
    else rows.gap = H;
    if (in.columnFlags) CountRuns(in.columnFlags, W, W, top);
    else top.gap = W;
    if (in.bottomColumnFlags) {
        CountRuns(in.bottomColumnFlags, W, W, bottom);
        // The two column halves share one reported gap, the smaller; gaps between a top run and a
        // bottom run are not measured.
        top.gap = std::min(top.gap, bottom.gap);
    }
    // Must come before the classification, or pixels of flagged lines would be listed as points
    // and raise the class of the points beside them.
    map.ClearLines(in.rowFlags, in.columnFlags, in.bottomColumnFlags);

    // Neighbourhood classes of the report points; points with seven or eight defective
    // neighbours are marked for the meta classes.
    int full[9] = {}, meta[9] = {};
    std::vector<std::pair<int, int>> points;
    // x1 and y1 are exclusive: W = 100 with margins 2 and 3 covers columns 2 to 96. The margins
    // limit which points are reported, while their neighbours in the margins still count and the
    // line statistics span the whole image.
    const int x0 = in.leftMargin, x1 = W - in.rightMargin, y0 = in.topMargin, y1 = H - in.bottomMargin;
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) {
            if (!map.at(x, y)) continue;
            const int n = map.Around(x, y);
            // An isolated point has n = 1 and falls into class 0; one amid eight defects has n = 9
            // and falls into class 8.
            ++full[n - 1];
            points.emplace_back(y, x);
            if (n >= 8) marks.at(x, y) = 1;
        }
    // A second pass, because the marks of later neighbours must be known. In a solid 5 x 5 block
    // the inner 3 x 3 is marked: its centre lands in meta class 8, its four corners in class 3,
    // its four sides in class 5.
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, W); ++x)
            if (marks.at(x, y)) {
                const int m = marks.Around(x, y);
                // A mark with no marked neighbour is left out, which is why the printed meta
                // classes start at 1.
                if (m > 1) ++meta[m - 1];
            }

    File txt;
    if (!txt.Open(in.basePath + ".txt")) return false;
    for (int c = 0; c <= 8; ++c) std::fprintf(txt.f, "Full Class%d:\t%d\n", c, full[c]);
    for (int c = 1; c <= 8; ++c) std::fprintf(txt.f, "Meta7+8 Class%d:\t%d\n", c, meta[c]);
    const int colSingle = top.single + bottom.single, colDouble = top.dbl + bottom.dbl,
              colTriple = top.triple + bottom.triple;
    std::fprintf(txt.f, "Single Horizontal Defect Lines:\t%d\n", rows.single);
    std::fprintf(txt.f, "Single Vertical Defect Lines:\t%d\n", colSingle);
    std::fprintf(txt.f, "Double Horizontal Defect Lines:\t%d\n", rows.dbl);
    std::fprintf(txt.f, "Double Vertical Defect Lines:\t%d\n", colDouble);
    std::fprintf(txt.f, "Triple Horizontal or Vertical Defect Lines:\t%d\n", rows.triple + colTriple);
    std::fprintf(txt.f, "Min Gap Between Horizontal Defect Lines/Line Pairs:\t%d\n", rows.gap);
    std::fprintf(txt.f, "Min Gap Between Vertical Defect Lines/Line Pairs:\t%d\n", top.gap);
    if (!txt.Close()) return false;
    if (!in.detail) return true;

    File xy, add;
    if (!xy.Open(in.basePath + ".xy")) return false;
    if (!add.Open(in.basePath + ".add")) return false;

    std::fprintf(xy.f, "Count of defect points in format 'row_id,column_id': %d\n", int(points.size()));
    for (const auto &p : points) std::fprintf(xy.f, "%d,%d\n", p.first, p.second);
    ListFlags(xy.f, "Count of defect rows in format 'row_id': %d\n", in.rowFlags, H);
    if (!in.bottomColumnFlags) {
        ListFlags(xy.f, "Count of defect columns in format 'column_id': %d\n", in.columnFlags, W);
    } else {
        ListFlags(xy.f, "Count of defect columns(top) in format 'column_id': %d\n", in.columnFlags, W);
        ListFlags(xy.f, "Count of defect columns(bottom) in format 'column_id': %d\n", in.bottomColumnFlags, W);
    }

    std::vector<std::pair<int, int>> added;
    // Without a previous map the list of additional points is empty, rather than holding all
    // points.
    if (in.previousMap) {
        Padded prev(W, H);
        prev.Fill(in.previousMap);
        // The previous map loses its own flagged lines too, so a point that lay on a flagged line
        // before and is a single point now counts as additional.
        prev.ClearLines(in.previousRowFlags, in.previousColumnFlags, in.previousBottomColumnFlags);
        // Points are stored as row, column, while at() takes x first.
        for (const auto &p : points)
            if (!prev.at(p.second, p.first)) added.push_back(p);
    }
    std::fprintf(add.f, "Count of additional defect points in format 'row_id,column_id': %d\n", int(added.size()));
    for (const auto &p : added) std::fprintf(add.f, "%d,%d\n", p.first, p.second);
    ListAdded(add.f, "Count of additional defect rows in format 'row_id': %d\n", in.rowFlags, in.previousRowFlags, H);
    // Bottom flags on either side select the split lists; a half that lacks one of its two arrays
    // prints 0.
    if (!in.bottomColumnFlags && !in.previousBottomColumnFlags) {
        ListAdded(add.f, "Count of additional defect columns in format 'column_id': %d\n", in.columnFlags,
                  in.previousColumnFlags, W);
    } else {
        ListAdded(add.f, "Count of additional defect columns(top) in format 'column_id': %d\n", in.columnFlags,
                  in.previousColumnFlags, W);
        ListAdded(add.f, "Count of additional defect columns(bottom) in format 'column_id': %d\n",
                  in.bottomColumnFlags, in.previousBottomColumnFlags, W);
    }
    // The pair is written together: without its ".add" no ".xy" is left.
    const bool ok = add.Close() && xy.Close();
    return ok;
}

}  // namespace morvane
