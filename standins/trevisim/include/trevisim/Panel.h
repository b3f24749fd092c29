#pragma once
// Test controls of the simulated flat panel with an exposure-control unit behind the trevisim
// core. The panel library stays loaded for the whole process, so tests set it up before the
// tool loads the core and read its journal afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "fpd/Records.h"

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
void Reset();

// Attributes the core answers; any other reads as unknown (an error).
void SetAttrInt(int id, int value);
void SetAttrFloat(int id, float value);
void SetAttrText(int id, const std::string &text);
void RemoveAttr(int id);
bool ReadAttr(int id, fpd::AttrValue &value);
int AttrInt(int id);
std::string AttrText(int id);
// Attribute writes are kept: read back by ReadAttr and the journal.
void StoreAttr(int id, const fpd::AttrValue &value);

// Faults per command: Invoke returns the code at once; the result is event 5 with the code;
// no result at all; the result after a delay; done at once (Invoke returns 0).
void RefuseCommand(int command, int code);
void FailCommand(int command, int code);
void SilenceCommand(int command);
void DelayCommand(int command, int delayMs);
void CompleteAtOnce(int command);
enum class Fault { None, Refuse, Fail, Silent, Synchronous };
Fault CommandFault(int command, int &code, int &delayMs);

// The link: unplugged reads attribute 5002 as 0 and connects fail; a replug while connected
// reports the core's own reconnection (event 4 for the connect command).
void Unplug();
void Replug();
bool Plugged();
// A panel that connects but never reports the ready state (5002 reads 0).
void HoldNotReady(bool hold);

// Exposure-control unit: the region answer of the query (angle, cell size, mask), the
// sensitivity read back and the region select mode.
void SetRegionAnswer(int angle, uint16_t cellSize, const std::vector<uint8_t> &mask);
void RegionAnswer(int &angle, uint16_t &cellSize, std::vector<uint8_t> &mask);
void SetSensitivity(float value);
float Sensitivity();
void SetRegionMode(uint8_t mode);
uint8_t RegionMode();
// The last Cmd_SetZorbActiveRegions: its integer and its block.
void StoreRegions(int value, const std::vector<uint8_t> &block);
bool LastRegions(int &value, std::vector<uint8_t> &block);
// The Wi-Fi attributes the detector keeps: stored by the Wi-Fi write, restored by the read.
void StoreWifi(const std::vector<uint8_t> &block);
std::vector<uint8_t> Wifi();

// Events the core sends from its thread as if the panel raised them.
void PushEvent(int event, int param1, int param2, const std::vector<uint8_t> &data = {});
bool TakeEvent(PushedEvent &event);

// Detectors the scan reports.
void SetScanEntries(const std::vector<ScanEntry> &entries);
std::vector<ScanEntry> ScanEntries();

// The syncbox: present or not, state (1 ready, 2 busy), tube ready time, bound value.
void SetSyncBox(bool present, int state = 1, int tubeReadyMs = 0, int bound = 0);
bool SyncBoxPresent();
int SyncBoxState();
int SyncBoxTubeReady();
void SetSyncBoxTubeReady(int ms);
int SyncBoxBound();
void SetSyncBoxBound(int value);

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
void SetImage(const ImageScript &script);
ImageScript Image();
// The pixels the script gives, row by row.
std::vector<uint16_t> RenderImage(const ImageScript &script);

// Exposure-control blocks the detector keeps: each write (512, 1793-1802) is stored under its
// code. A query (2049-2057) answers with its scripted block, else with what its setting code
// stored, else with zeros.
void StoreZorbBlock(int code, const std::vector<uint8_t> &block);
bool ZorbBlock(int code, std::vector<uint8_t> &block);
void SetZorbAnswer(int code, const std::vector<uint8_t> &block);
std::vector<uint8_t> ZorbAnswer(int code);

void Record(JournalEntry entry);
std::vector<JournalEntry> Journal();
void ClearJournal();

}  // namespace trevisim
