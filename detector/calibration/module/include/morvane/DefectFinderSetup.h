#pragma once
// The defect finder's six grid partitions: from "defect_grid.ini" or from tile sizes over the
// analysed region, clipped to the region each partition may use, and their log. Also the rows
// of gate dividers that the WeakCut6 cut leaves alone.
#include <cstdint>
#include <string>
#include <vector>

#include "morvane/Calibration.h"
#include "morvane/DefectCuts.h"
#include "morvane/DefectFinder.h"
#include "morvane/Settings.h"
#include "morvane/Support.h"

class CLog;

namespace morvane {

// One partition entry: tile size, origins and tails, region margins (current image pixels).
struct PartitionEntry {
    int tileWidth = 256, tileHeight = 256;
    int originX = 0, originY = 0, tailX = 0, tailY = 0;
    Margins margins;
};

// What the partitions are built from. Entries [1], [3] and [5] are the ones in force:
// partitions 0 and 1 take [1], 2, 3 and 4 take [3], 5 takes [5].
struct GridPartitionSetup {
    PartitionEntry entries[6];
    int minTileWidth = 32, minTileHeight = 32;  // partition 4 only
    int threads = 1;                            // Cfg_FindDefectMaxThreads
    Margins fullFieldEdges;                     // converted; margins of the pair partitions 1 and 3
    Margins effectiveArea;                      // added to the entries' margins
    int width = 0, height = 0;                  // analysed region W x H
    int fullWidth = 0, fullHeight = 0, afeChannelSize = 0, gateSize = 0, gateEdge = 0;
    int windowOffsetX = 0, windowOffsetY = 0;   // of the current image window
    bool readFromFile = false;                  // Cfg_EnableReadGridFromFile
    std::string gridIniPath;                    // "defect_grid.ini" beside calib.ini
};

// The entries in force, [1], [3] and [5], from the settings' entries [0], [2] and [4]: tile
// sizes, origins and tails as read, margins (with the non-full-field dummies added) converted to
// the current window. fixedWeakCut6Margins takes 4, 1, 4, 1 instead of the WeakCut6 margins (the
// products whose sensors need it, outside their exempt flows). Also fills what the finder's run
// record takes of them.
void DeriveFinderEntries(const DefectFinderParameters &f, const Margins &nffDummy, const WindowGeometry &window,
                         int gateSize, bool fixedWeakCut6Margins, GridPartitionSetup &setup, DefectFinderRun &run);

// Builds the six partitions from the file (when enabled and usable) or from tiles. False (all
// six emptied) only when a partition cannot be built.
bool BuildGridPartitionFromFile(const GridPartitionSetup &setup, CGridPartition (&out)[6], CLog *log = nullptr);
// True when the file gave the partitions (exposed for tests).
bool ReadGridPartitionFile(const GridPartitionSetup &setup, CGridPartition (&out)[6]);
// Cuts every tile of in[p] to the region partition p may use, into out[p].
bool ClipGridPartition(const GridPartitionSetup &setup, const CGridPartition (&in)[6], CGridPartition (&out)[6],
                       CLog *log = nullptr);
// The debug lines of the six partitions; LogGridPartition writes them to the log.
std::vector<std::string> GridPartitionLogLines(const CGridPartition (&parts)[6]);
void LogGridPartition(const CGridPartition (&parts)[6], CLog *log);

// Marks the image rows whose source rows hold a gate divider (the first or last row of a gate)
// in exclusion (flag bytes up to 10240 rows, else a list). False, with the warning logged and no
// row marked, for a mode the rule does not cover.
bool MarkGateDividerRows(int width, int height, int fullHeight, int binning, int zoom, int gateSize, int gateEdge,
                         GateDividerExclusion &exclusion, CLog *log = nullptr);

}  // namespace morvane
