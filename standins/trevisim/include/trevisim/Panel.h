#pragma once
// Test controls of the simulated flat panel with an exposure-control unit behind the trevisim
// core. The panel library stays loaded for the whole process, so tests set it up before the
// tool loads the core and read its journal afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "fpd/Records.h"

#define TREVISIM_EXPORT __attribute__((visibility("default")))

namespace trevisim {

// One call into the core: its entry point, command (or attribute) id, integer parameters and
// the bytes of every memory block as they were at the call.
struct JournalEntry {
    std::string call;
    int id = 0;
    std::vector<int> ints;
    std::vector<std::vector<uint8_t>> blocks;
};

struct PushedEvent {
    int event = 0, param1 = 0, param2 = 0;
    std::vector<uint8_t> data;
};

struct ScanEntry {
    uint32_t kind = 0;
    std::string name, address;
};

// Back to a plugged, idle panel with no attributes, faults, journal or syncbox.
TREVISIM_EXPORT void Reset();

// Attributes the core answers; any other reads as unknown (an error).
TREVISIM_EXPORT void SetAttrInt(int id, int value);
TREVISIM_EXPORT void SetAttrFloat(int id, float value);
TREVISIM_EXPORT void SetAttrText(int id, const std::string &text);
TREVISIM_EXPORT void RemoveAttr(int id);
TREVISIM_EXPORT bool ReadAttr(int id, fpd::AttrValue &value);
TREVISIM_EXPORT int AttrInt(int id);
TREVISIM_EXPORT std::string AttrText(int id);
// Attribute writes are kept: read back by ReadAttr and the journal.
TREVISIM_EXPORT void StoreAttr(int id, const fpd::AttrValue &value);

// Faults per command: Invoke returns the code at once; the result is event 5 with the code;
// no result at all; the result after a delay; done at once (Invoke returns 0).
TREVISIM_EXPORT void RefuseCommand(int command, int code);
TREVISIM_EXPORT void FailCommand(int command, int code);
TREVISIM_EXPORT void SilenceCommand(int command);
TREVISIM_EXPORT void DelayCommand(int command, int delayMs);
TREVISIM_EXPORT void CompleteAtOnce(int command);
enum class Fault { None, Refuse, Fail, Silent, Synchronous };
TREVISIM_EXPORT Fault CommandFault(int command, int &code, int &delayMs);

// The link: unplugged reads attribute 5002 as 0 and connects fail; a replug while connected
// reports the core's own reconnection (event 4 for the connect command).
TREVISIM_EXPORT void Unplug();
TREVISIM_EXPORT void Replug();
TREVISIM_EXPORT bool Plugged();
// A panel that connects but never reports the ready state (5002 reads 0).
TREVISIM_EXPORT void HoldNotReady(bool hold);

// Exposure-control unit: the region answer of the query (angle, cell size, mask), the
// sensitivity read back and the region select mode.
TREVISIM_EXPORT void SetRegionAnswer(int angle, uint16_t cellSize, const std::vector<uint8_t> &mask);
TREVISIM_EXPORT void RegionAnswer(int &angle, uint16_t &cellSize, std::vector<uint8_t> &mask);
TREVISIM_EXPORT void SetSensitivity(float value);
TREVISIM_EXPORT float Sensitivity();
TREVISIM_EXPORT void SetRegionMode(uint8_t mode);
TREVISIM_EXPORT uint8_t RegionMode();
// The last Cmd_SetZorbActiveRegions: its integer and its block.
TREVISIM_EXPORT void StoreRegions(int value, const std::vector<uint8_t> &block);
TREVISIM_EXPORT bool LastRegions(int &value, std::vector<uint8_t> &block);
// The Wi-Fi attributes the detector keeps: stored by the Wi-Fi write, restored by the read.
TREVISIM_EXPORT void StoreWifi(const std::vector<uint8_t> &block);
TREVISIM_EXPORT std::vector<uint8_t> Wifi();

// Events the core sends from its thread as if the panel raised them.
TREVISIM_EXPORT void PushEvent(int event, int param1, int param2, const std::vector<uint8_t> &data = {});
TREVISIM_EXPORT bool TakeEvent(PushedEvent &event);

// Detectors the scan reports.
TREVISIM_EXPORT void SetScanEntries(const std::vector<ScanEntry> &entries);
TREVISIM_EXPORT std::vector<ScanEntry> ScanEntries();

// The syncbox: present or not, state (1 ready, 2 busy), tube ready time, bound value.
TREVISIM_EXPORT void SetSyncBox(bool present, int state = 1, int tubeReadyMs = 0, int bound = 0);
TREVISIM_EXPORT bool SyncBoxPresent();
TREVISIM_EXPORT int SyncBoxState();
TREVISIM_EXPORT int SyncBoxTubeReady();
TREVISIM_EXPORT void SetSyncBoxTubeReady(int ms);
TREVISIM_EXPORT int SyncBoxBound();
TREVISIM_EXPORT void SetSyncBoxBound(int value);

// The image each acquisition (Cmd_ClearAcq, Cmd_Acq2) delivers as event 1001 before its event 4:
// 16-bit pixels from a seeded generator around a base value, the centre tag (32788) and the
// average M tag (32797), single pixels set on top, and the dummy margins filled with a value.
struct ImageScript {
    int width = 64, height = 48;
    uint32_t seed = 1;
    uint16_t base = 3000, spread = 100;
    int center = 3000;
    int averageM = 0;
    bool withTags = true;
    struct Pixel {
        int x = 0, y = 0;
        uint16_t value = 0;
    };
    std::vector<Pixel> pixels;
    int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    uint16_t marginValue = 0;
};
TREVISIM_EXPORT void SetImage(const ImageScript &script);
TREVISIM_EXPORT ImageScript Image();
// The pixels the script gives, row by row.
TREVISIM_EXPORT std::vector<uint16_t> RenderImage(const ImageScript &script);

// Exposure-control blocks the detector keeps: each write (512, 1793-1802) is stored under its
// code. A query (2049-2057) answers with its scripted block, else with what its setting code
// stored, else with zeros.
TREVISIM_EXPORT void StoreZorbBlock(int code, const std::vector<uint8_t> &block);
TREVISIM_EXPORT bool ZorbBlock(int code, std::vector<uint8_t> &block);
TREVISIM_EXPORT void SetZorbAnswer(int code, const std::vector<uint8_t> &block);
TREVISIM_EXPORT std::vector<uint8_t> ZorbAnswer(int code);

TREVISIM_EXPORT void Record(JournalEntry entry);
TREVISIM_EXPORT std::vector<JournalEntry> Journal();
TREVISIM_EXPORT void ClearJournal();

}  // namespace trevisim
