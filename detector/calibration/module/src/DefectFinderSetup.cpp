/*
 * Turns the finder's grid settings into six tile partitions, cuts them to the usable image area,
 * renders them as log lines, and marks the image rows that touch gate borders. DeriveFinderEntries
 * has to run first, because building and clipping read the entries, edges and thread count it
 * leaves in the setup; the image size in the setup comes from the caller.
 * BuildGridPartitionFromFile prefers a matching group of the grid file and otherwise computes
 * regular tiles axis by axis, and ClipGridPartition works on that result. Partitions 1 and 3 hold
 * rectangle pairs, the others plain rectangles. A failed build or clip leaves all six outputs
 * empty instead of a partial set.
 */
#include "morvane/DefectFinderSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "fpd/IniParser.h"
#include "fpd/Log.h"

namespace morvane {

namespace {

// Picks the entry that steers a partition: 0 and 1 use entry 1, 2 to 4 use entry 3, and 5 uses
// entry 5. The even entries, which keep the unscaled margins, are not picked here.
int entryOf(int p) { return p < 2 ? 1 : (p < 5 ? 3 : 5); }
bool isPair(int p) { return p == 1 || p == 3; }

// Asking for more threads than tiles falls back to one thread, not to the tile count: 4 threads
// for 6 tiles stay 4, but 8 threads for 6 tiles become 1. No tiles also give 1.
int threadsFor(int configured, int tiles) { return configured > 1 && configured <= tiles ? configured : 1; }

// Tile rectangles (row by row) from start columns and start rows.
GridPartitionRecord recordFromStarts(const std::vector<int> &xs, const std::vector<int> &ys, int W, int H, bool pairs,
                                     int threads) {
    GridPartitionRecord r;
    r.bounds = CGridRect(0, 0, W - 1, H - 1);
    for (std::size_t j = 0; j < ys.size(); ++j)
        for (std::size_t k = 0; k < xs.size(); ++k) {
            // A tile ends one pixel before the next start and the last one at the image edge, so
            // starts rising from 0 cover the image without gaps or overlaps. Starts 0, 200 and 456
            // in a width of 700 give 0-199, 200-455 and 456-699.
            const int x0 = xs[k], x1 = k + 1 < xs.size() ? xs[k + 1] - 1 : W - 1;
            const int y0 = ys[j], y1 = j + 1 < ys.size() ? ys[j + 1] - 1 : H - 1;
            if (pairs) {
                CGridRectPair t;
                t.x0 = t.ex0 = x0, t.y0 = t.ey0 = y0, t.x1 = t.ex1 = x1, t.y1 = t.ey1 = y1;
                r.pairs.push_back(t);
            } else {
                r.rects.emplace_back(x0, y0, x1, y1);
            }
        }
    const int count = int(pairs ? r.pairs.size() : r.rects.size());
    if (!xs.empty() && !ys.empty()) {
        // Taken from the first two starts, so an irregular first tile shows up here in place of
        // the regular pitch; the computed tiles therefore overwrite both sizes afterwards.
        r.tileWidth = xs.size() > 1 ? xs[1] - xs[0] : W;
        r.tileHeight = ys.size() > 1 ? ys[1] - ys[0] : H;
    }
    r.starts = CGridPartition::SplitRuns(count, threadsFor(threads, count));
    return r;
}

// One axis of the tile partition: start positions of the tiles.
struct Axis {
    // length is the regular pitch; origin is the size of a first tile that differs from it and
    // tail that of such a last tile, with 0 meaning no special tile at that end.
    int length = 0, origin = 0, tail = 0;
};
bool tileStarts(const Axis &a, int extent, std::vector<int> &starts) {
    if (a.length <= 0 || extent <= 0) return false;
    // The grid is laid out from a virtual start one pitch before the origin, and the first tile is
    // then pulled to 0. Extent 2448, length 256 and both edges 200 give first -56, last 2503 and
    // count 10: starts 0, 200, 456 up to 2248, whose tile is the 200 wide tail. An origin above
    // the pitch works too: length 64 with edges of 72 starts at 0, 72, 136.
    const int first = a.origin > 0 ? a.origin - a.length : 0;
    const int last = a.tail > 0 ? extent - 1 + a.length - a.tail : extent - 1;
    const int count = (last - first + 1) / a.length;
    starts.clear();
    for (int k = 0; k < count; ++k) {
        const int s = k == 0 ? 0 : first + k * a.length;
        if (s >= extent) break;
        starts.push_back(s);
    }
    return !starts.empty();
}

Axis xAxis(const GridPartitionSetup &s, const PartitionEntry &e) {
    Axis a;
    const int W = s.width;
    if (e.tileWidth > 0) {
        a.length = e.tileWidth;
        a.origin = std::max(0, e.originX);
        // Without a configured tail the remainder becomes the last tile: width 1000, origin 100
        // and length 400 leave 900 % 400 = 100.
        a.tail = e.tailX > 0 ? e.tailX : (W - a.origin) % a.length;
        return a;
    }
    // Negative widths are selectors, not sizes, and count just for an uncropped 2448 wide image.
    // In other cases they fall through to the channel size below.
    if (s.fullWidth == 2448 && W == 2448 && (e.tileWidth == -2 || e.tileWidth == -1)) {
        a.length = e.tileWidth == -2 ? 256 : 64;
        a.origin = a.tail = e.tileWidth == -2 ? 200 : 72;
        return a;
    }
    a.length = s.afeChannelSize;
    a.origin = 0;
    // The test keeps a channel size of 0 from dividing by zero; tileStarts then refuses the axis.
    a.tail = a.length > 0 ? W % a.length : 0;
    return a;
}

Axis yAxis(const GridPartitionSetup &s, const PartitionEntry &e) {
    Axis a;
    const int H = s.height;
    if (e.tileHeight > 0) {
        a.length = e.tileHeight;
        a.origin = std::max(0, e.originY);
        a.tail = e.tailY > 0 ? e.tailY : (H - a.origin) % a.length;
        return a;
    }
    a.length = s.gateSize;
    if (a.length <= 0) return a;
    a.tail = H % a.length;
    if (s.fullHeight == H && s.gateEdge > 0 && s.gateEdge < H) {
        // A gate edge is used only if it makes the rest divide evenly, first as one edge at the
        // bottom, then as two equal ones. Height 1000, gate size 200 and edge 100 fail the first
        // test (900 % 200 = 100) but pass the second (800 % 200 = 0), giving starts 0, 100, 300,
        // 500, 700 and 900.
        if ((H - s.gateEdge) % a.length == 0)
            a.tail = s.gateEdge;
        else if (2 * s.gateEdge < H && (H - 2 * s.gateEdge) % a.length == 0)
            a.origin = a.tail = s.gateEdge;
    }
    return a;
}

// Start columns or rows of one grid of the file: "<letter>X1".. or "<letter>Y1"..
bool readStarts(const fpd::CIniParser &ini, const std::string &section, char letter, char axis, int count, int extent,
                std::vector<int> &out) {
    out.clear();
    char key[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(key, sizeof key, "%c%c%d", letter, axis, i);
        int v = 0;
        if (!ini.GetInt(section, key, v)) {
            // The first two starts must be in the file; a later missing one continues the last
            // spacing, so 0 and 200 are followed by 400. Since i counts from 1, out[i - 2] is the
            // latest start.
            if (i < 3) return false;
            v = 2 * out[std::size_t(i - 2)] - out[std::size_t(i - 3)];
        }
        if (i == 1 && v != 0) return false;
        // Starts must rise strictly and stay inside the image. This also holds for continued
        // values, so a count too large for the spacing fails the whole read.
        if (v >= extent || (i > 1 && v <= out.back())) return false;
        out.push_back(v);
    }
    return true;
}

void emptyAll(CGridPartition (&out)[6]) {
    for (auto &p : out) p.Clear();
}

}  // namespace

// Fills entries 1, 3 and 5 with margins that include the dummy border and are scaled to the
// window, and entries 0, 2 and 4 with the same grid but the configured margins. The run gets a
// copy of the values in force. Image size, gate size and file path in the setup are left to the
// caller.
void DeriveFinderEntries(const DefectFinderParameters &f, const Margins &nffDummy, const WindowGeometry &window,
                         int gateSize, bool fixedWeakCut6Margins, GridPartitionSetup &setup, DefectFinderRun &run) {
    auto withDummy = [&](const Margins &m) {
        return Margins{m.left + nffDummy.left, m.top + nffDummy.top, m.right + nffDummy.right,
                       m.bottom + nffDummy.bottom};
    };
    for (int set = 0; set < 2; ++set) {
        PartitionEntry &e = setup.entries[2 * set + 1];
        e.tileWidth = f.gridLengthX[set];
        e.tileHeight = f.gridLengthY[set];
        e.originX = f.gridEdge[set].left;
        e.originY = f.gridEdge[set].top;
        e.tailX = f.gridEdge[set].right;
        e.tailY = f.gridEdge[set].bottom;
        e.margins = ScaleMarginsToWindow(withDummy(f.dummyLine[set]), window);
        // Copied only once the odd entry is complete; then just the margins are put back to the
        // configured ones.
        setup.entries[2 * set] = e;
        setup.entries[2 * set].margins = f.dummyLine[set];
        run.dummyInForce[set] = e.margins;
        run.gridEdgeInForce[set] = f.gridEdge[set];
        run.gridLengthXInForce[set] = e.tileWidth;
        run.gridLengthYInForce[set] = e.tileHeight;
    }
    PartitionEntry &w = setup.entries[5];
    w = PartitionEntry{};
    // Unlike the two grids above, non-positive lengths are replaced here, so the selectors -1 and
    // -2 that xAxis knows cannot reach it through this entry.
    w.tileWidth = f.weakCut6GridLengthX > 0 ? f.weakCut6GridLengthX : 64;
    w.tileHeight = f.weakCut6GridLengthY > 0 ? f.weakCut6GridLengthY : gateSize;
    const Margins weak = fixedWeakCut6Margins ? Margins{4, 1, 4, 1} : f.weakCut6Dummy;
    w.margins = ScaleMarginsToWindow(withDummy(weak), window);
    setup.entries[4] = w;
    setup.entries[4].margins = f.weakCut6Dummy;
    run.dummyInForce[2] = w.margins;
    run.gridLengthXInForce[2] = w.tileWidth;
    run.gridLengthYInForce[2] = w.tileHeight;
    setup.fullFieldEdges = ScaleMarginsToWindow(f.fullFieldEdge, window);
    run.fullFieldEdgeInForce = setup.fullFieldEdges;
    setup.minTileWidth = f.gridMinLengthX;
    setup.minTileHeight = f.gridMinLengthY;
    setup.threads = f.Cfg_FindDefectMaxThreads;
}

// Returns true only after all six partitions have been assigned. The first group whose size and
// window offset fit decides: if its grids are malformed, the read fails without trying a later
// group.
bool ReadGridPartitionFile(const GridPartitionSetup &s, CGridPartition (&out)[6]) {
    if (!s.readFromFile || s.width <= 0 || s.height <= 0) return false;
    fpd::CIniParser ini;
    if (!ini.Load(s.gridIniPath)) return false;
    int groups = 0;
    ini.GetInt("basic", "Groups", groups);
    // Group numbers 1..Groups in rising order, only those the file has a section for: the count
    // is read from the file and may be far beyond its sections.
    std::vector<int> present;
    for (const std::string &name : ini.SectionNames()) {
        if (name.size() <= 5) continue;
        char *end = nullptr;
        const long g = std::strtol(name.c_str() + 5, &end, 10);
        int index = 0;
        // The five leading characters are skipped unchecked, so the lookup of the rebuilt name
        // confirms the section. Trailing text after the number rules a name out.
        if (!*end && g >= 1 && g <= groups && ini.FindSection("group" + std::to_string(g), index))
            present.push_back(int(g));
    }
    std::sort(present.begin(), present.end());
    // Different spellings can yield the same number, for instance "group3" and "group03" when both
    // exist.
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (const int g : present) {
        const std::string section = "group" + std::to_string(g);
        int w = -1, h = -1, ox = -1, oy = -1;
        if (!ini.GetInt(section, "Width", w) || !ini.GetInt(section, "Height", h) ||
            !ini.GetInt(section, "OffsetX", ox) || !ini.GetInt(section, "OffsetY", oy))
            continue;
        if (w != s.width || h != s.height || ox != s.windowOffsetX || oy != s.windowOffsetY) continue;
        // The first applying group decides.
        std::vector<int> xs[3], ys[3];
        bool own[3] = {true, false, false};
        const char letters[3] = {'A', 'B', 'C'};
        for (int grid = 0; grid < 3; ++grid) {
            char key[16];
            int cx = 0, cy = 0;
            std::snprintf(key, sizeof key, "Count%cX", letters[grid]);
            const bool hasX = ini.GetInt(section, key, cx);
            std::snprintf(key, sizeof key, "Count%cY", letters[grid]);
            const bool hasY = ini.GetInt(section, key, cy);
            if (grid == 0) {
                if (!hasX || !hasY || cx < 1 || cy < 1) return false;
            } else {
                // Grids B and C are optional, and the missing X count alone marks them absent;
                // once it is there, the Y count and all starts must be valid too.
                if (!hasX) continue;
                if (!hasY || cx < 1 || cy < 1) return false;
                own[grid] = true;
            }
            if (!readStarts(ini, section, letters[grid], 'X', cx, s.width, xs[grid]) ||
                !readStarts(ini, section, letters[grid], 'Y', cy, s.height, ys[grid]))
                return false;
        }
        for (int p = 0; p < 6; ++p) {
            // Partitions 0 and 1 use grid A, 2 to 4 grid B and 5 grid C; an absent B or C is
            // replaced by A.
            const int grid = p < 2 ? 0 : (p < 5 ? (own[1] ? 1 : 0) : (own[2] ? 2 : 0));
            GridPartitionRecord r = recordFromStarts(xs[grid], ys[grid], s.width, s.height, isPair(p), s.threads);
            out[p].Assign(std::move(r));
        }
        return true;
    }
    return false;
}

bool BuildGridPartitionFromFile(const GridPartitionSetup &s, CGridPartition (&out)[6], CLog *log) {
    emptyAll(out);
    try {
        if (ReadGridPartitionFile(s, out)) return true;
        emptyAll(out);  // an unusable file is no error: the tiles take its place
        for (int p = 0; p < 6; ++p) {
            const PartitionEntry &e = s.entries[entryOf(p)];
            std::vector<int> xs, ys;
            if (!tileStarts(xAxis(s, e), s.width, xs) || !tileStarts(yAxis(s, e), s.height, ys)) {
                emptyAll(out);
                return false;
            }
            GridPartitionRecord r = recordFromStarts(xs, ys, s.width, s.height, isPair(p), s.threads);
            // The nominal pitch, not the first spacing: with a 200 wide first tile and a pitch of
            // 256 the record would otherwise say 200.
            r.tileWidth = xAxis(s, e).length;
            r.tileHeight = yAxis(s, e).length;
            out[p].Assign(std::move(r));
        }
        return true;
    } catch (const std::exception &ex) {
        emptyAll(out);
        if (log) log->alarm(u"Exception: %s", ex.what());
        return false;
    }
}

// Cuts each tile to the region inside the margins and drops those wholly outside. The pair
// partitions use the full-field edges, the others their entry's margins plus the effective area. A
// partition that loses all its tiles is still a success.
bool ClipGridPartition(const GridPartitionSetup &s, const CGridPartition (&in)[6], CGridPartition (&out)[6],
                       CLog *log) {
    try {
        for (int p = 0; p < 6; ++p) {
            Margins m;
            if (isPair(p)) {
                m = s.fullFieldEdges;
            } else {
                const Margins &e = s.entries[entryOf(p)].margins;
                m = Margins{e.left + s.effectiveArea.left, e.top + s.effectiveArea.top, e.right + s.effectiveArea.right,
                            e.bottom + s.effectiveArea.bottom};
            }
            const int rx0 = m.left, ry0 = m.top, rx1 = s.width - m.right - 1, ry1 = s.height - m.bottom - 1;
            GridPartitionRecord r;
            r.bounds = CGridRect(rx0, ry0, rx1, ry1);
            r.tileWidth = in[p].TileWidth();
            r.tileHeight = in[p].TileHeight();
            const std::size_t n = in[p].Count();
            for (std::size_t i = 0; i < n; ++i) {
                const CGridRect &t = in[p].HoldsPairs() ? static_cast<const CGridRect &>(in[p].Pairs()[i]) : in[p].Rects()[i];
                if (t.Empty() || t.x1 < rx0 || t.x0 > rx1 || t.y1 < ry0 || t.y0 > ry1) continue;
                CGridRect c(std::max(t.x0, rx0), std::max(t.y0, ry0), std::min(t.x1, rx1), std::min(t.y1, ry1));
                if (p == 4) {
                    // Slivers at the region's border are widened inwards, up to the region's far
                    // side, and may then overlap their neighbour. With a left margin of 40 and a
                    // minimum of 32, tile 0-63 is cut to 40-63, 24 wide, and grows to 40-71.
                    if (c.x0 == rx0 && c.x1 - c.x0 + 1 < s.minTileWidth) c.x1 = std::min(rx1, c.x0 + s.minTileWidth - 1);
                    if (c.x1 == rx1 && c.x1 - c.x0 + 1 < s.minTileWidth) c.x0 = std::max(rx0, c.x1 - s.minTileWidth + 1);
                    if (c.y0 == ry0 && c.y1 - c.y0 + 1 < s.minTileHeight)
                        c.y1 = std::min(ry1, c.y0 + s.minTileHeight - 1);
                    if (c.y1 == ry1 && c.y1 - c.y0 + 1 < s.minTileHeight)
                        c.y0 = std::max(ry0, c.y1 - s.minTileHeight + 1);
                }
                if (isPair(p)) {
                    CGridRectPair pr;
                    pr.x0 = c.x0, pr.y0 = c.y0, pr.x1 = c.x1, pr.y1 = c.y1;
                    // The second rectangle of a pair reaches out to the image edge wherever the
                    // tile touches a border that a margin has moved inwards; elsewhere it equals
                    // the clipped tile.
                    pr.ex0 = (m.left > 0 && c.x0 == rx0) ? 0 : c.x0;
                    pr.ey0 = (m.top > 0 && c.y0 == ry0) ? 0 : c.y0;
                    pr.ex1 = (m.right > 0 && c.x1 == rx1) ? s.width - 1 : c.x1;
                    pr.ey1 = (m.bottom > 0 && c.y1 == ry1) ? s.height - 1 : c.y1;
                    pr.extended = pr.ex0 != c.x0 || pr.ey0 != c.y0 || pr.ex1 != c.x1 || pr.ey1 != c.y1;
                    r.pairs.push_back(pr);
                } else {
                    r.rects.push_back(c);
                }
            }
            const int count = int(isPair(p) ? r.pairs.size() : r.rects.size());
            r.starts = CGridPartition::SplitRuns(count, threadsFor(s.threads, count));
            out[p].Assign(std::move(r));
        }
        return true;
    } catch (const std::exception &ex) {
        emptyAll(out);
        if (log) log->alarm(u"Exception: %s", ex.what());
        return false;
    }
}

// One line per partition: its number from 1, bounds, count, first and last tile. Tiles between
// them are listed, with their number from 1, only where the regular sequence breaks.
std::vector<std::string> GridPartitionLogLines(const CGridPartition (&parts)[6]) {
    std::vector<std::string> lines;
    char buf[160];
    for (int p = 0; p < 6; ++p) {
        const CGridPartition &g = parts[p];
        const CGridRect &b = g.Bounds();
        const int n = int(g.Count());
        std::snprintf(buf, sizeof buf, "#%d (%d,%d,%d,%d)=%d= ", p + 1, b.x0, b.y0, b.x1, b.y1, n);
        std::string line = buf;
        auto tile = [&](int i, bool indexed) {
            if (g.HoldsPairs()) {
                const CGridRectPair &t = g.Pairs()[std::size_t(i)];
                if (indexed)
                    std::snprintf(buf, sizeof buf, "%d(%d,%d,%d,%d&%d,%d,%d,%d)", i + 1, t.x0, t.y0, t.x1, t.y1, t.ex0,
                                  t.ey0, t.ex1, t.ey1);
                else
                    std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d&%d,%d,%d,%d)", t.x0, t.y0, t.x1, t.y1, t.ex0, t.ey0,
                                  t.ex1, t.ey1);
            } else {
                const CGridRect &t = g.Rects()[std::size_t(i)];
                if (indexed)
                    std::snprintf(buf, sizeof buf, "%d(%d,%d,%d,%d)", i + 1, t.x0, t.y0, t.x1, t.y1);
                else
                    std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)", t.x0, t.y0, t.x1, t.y1);
            }
            line += buf;
        };
        auto rect = [&](int i) -> const CGridRect & {
            return g.HoldsPairs() ? static_cast<const CGridRect &>(g.Pairs()[std::size_t(i)]) : g.Rects()[std::size_t(i)];
        };
        if (n > 0) tile(0, false);
        for (int i = 1; i + 1 < n; ++i) {
            const CGridRect &a = rect(i - 1), &t = rect(i);
            // Regular means directly right of the previous tile with the same rows, or starting
            // right below it. After a tile widened to 40-71, a neighbour starting at 64 is neither
            // and gets listed.
            const bool sameRows = t.y0 == a.y0 && t.y1 == a.y1 && t.x0 == a.x1 + 1;
            const bool nextRow = t.y0 == a.y1 + 1;
            if (!sameRows && !nextRow) tile(i, true);
        }
        if (n > 1) tile(n - 1, false);
        lines.push_back(line);
    }
    return lines;
}

void LogGridPartition(const CGridPartition (&parts)[6], CLog *log) {
    if (!log) return;
    for (const std::string &line : GridPartitionLogLines(parts)) log->debug(u"%s", line.c_str());
}

bool MarkGateDividerRows(int width, int height, int fullHeight, int binning, int zoom, int gateSize, int gateEdge,
                         GateDividerExclusion &ex, CLog *log) {
    ex.rowCount = 0;
    std::memset(ex.rowArea, 0, sizeof ex.rowArea);
    // Number of sensor rows combined into one image row; 129 is a special code for 2.
    const int b = binning == 129 ? 2 : binning + 1;
    static const int zoomHeights[] = {512, 256, 3072, 2048, 1536, 1024};  // zoom 6 .. 11
    bool ok = b >= 1 && gateSize > 0 && height > 0;
    if (ok && zoom != 0) ok = zoom >= 6 && zoom <= 11 && height == zoomHeights[zoom - 6];
    if (ok) ok = fullHeight % b == 0;
    // The image must lie centred in the binned full height, so the spare rows must split evenly;
    // -1 stands for a geometry already refused, which also avoids a division by a bad b.
    const int spare = ok ? fullHeight / b - height : -1;
    if (ok) ok = spare >= 0 && spare % 2 == 0 && gateEdge == 0 && fullHeight % gateSize == 0;
    if (!ok) {
        if (log)
            log->warn(u"'WeakCut6KeepGateDividerGood' is not supported in this mode(w=%d,h=%d,binning=%d,zoom=%d)..."
                      u"(Exception: %s)",
                      width, height, binning, zoom, "unsupported geometry");
        return false;
    }
    const int d = spare / 2;
    const bool flags = height <= GateDividerExclusion::kAreaBytes;
    ex.mode = flags ? 1 : 0;
    int listed = 0;
    for (int r = 0; r < height; ++r) {
        const int src = (d + r) * b;
        // The outermost rows border no second gate and are skipped. With b = 2, gate size 256 and
        // no spare rows, image row 127 covers sensor rows 254 and 255 and row 128 covers 256 and
        // 257, so both are marked.
        if (!(src > 0 && src < fullHeight - b)) continue;
        bool divider = false;
        for (int i = src; i < src + b && !divider; ++i)
            divider = i % gateSize == 0 || i % gateSize == gateSize - 1;
        if (!divider) continue;
        if (flags) {
            ex.rowArea[r] = 1;
        } else if (listed < GateDividerExclusion::kAreaBytes / 4) {
            // Images too tall for one flag byte per row get a list of 32-bit row numbers in the
            // same bytes, written by memcpy because the area is a byte array. Rows beyond its
            // capacity are dropped and not counted.
            const int32_t v = r;
            std::memcpy(ex.rowArea + 4 * listed, &v, 4);
            ++listed;
        } else {
            continue;
        }
        ++ex.rowCount;
    }
    return true;
}

}  // namespace morvane
