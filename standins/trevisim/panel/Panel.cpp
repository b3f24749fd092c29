/*
 * Keeps the simulated panel's settings, faults, queued events and recorded calls in one
 * process-wide state guarded by a single mutex. Setters overwrite what is stored and readers hand
 * back copies, so no caller keeps a reference into the state once the lock is gone. Events form a
 * queue: PushEvent and Replug append, TakeEvent removes the oldest. Journal entries pile up until
 * ClearJournal or Reset. RenderImage stands apart: it works only on the script it is given and
 * takes no lock.
 */
#include "trevisim/Panel.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace trevisim {

namespace {

// A command has one entry, so a later fault call replaces the earlier one; a refusal and a delay
// cannot be combined.
struct CommandFaultEntry {
    Fault fault = Fault::None;
    int code = 0;
    int delayMs = 0;
};

// Every member needs a sensible initial value here, because Reset restores the panel by assigning
// a freshly built State.
struct State {
    std::map<int, fpd::AttrValue> attrs;
    std::map<int, CommandFaultEntry> faults;
    bool plugged = true;
    bool notReady = false;
    int regionAngle = 0;
    uint16_t regionCellSize = 0;
    std::vector<uint8_t> regionMask;
    float sensitivity = 0.f;
    uint8_t regionMode = 0;
    bool haveRegions = false;
    int regionsValue = 0;
    std::vector<uint8_t> regionsBlock;
    std::vector<uint8_t> wifi;
    std::deque<PushedEvent> events;
    std::vector<ScanEntry> scan;
    bool box = false;
    int boxState = 0, boxTube = 0, boxBound = 0;
    std::vector<JournalEntry> journal;
    ImageScript image;
    std::map<int, std::vector<uint8_t>> zorbBlocks, zorbAnswers;
};

// Not recursive: a function holding it must not call another one that locks. AttrInt and AttrText
// therefore take no lock themselves and leave it to ReadAttr.
std::mutex mutex;
// Hands out a reference without locking; the caller holds the mutex for as long as it uses the
// result.
State &S() {
    static State state;
    return state;
}

fpd::AttrValue IntValue(int value) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = value;
    return v;
}

}  // namespace

void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    S() = State();
}

void SetAttrInt(int id, int value) {
    std::lock_guard<std::mutex> lock(mutex);
    S().attrs[id] = IntValue(value);
}

void SetAttrFloat(int id, float value) {
    std::lock_guard<std::mutex> lock(mutex);
    fpd::AttrValue v{};
    v.type = fpd::kValueFloat;
    v.floatValue = value;
    S().attrs[id] = v;
}

void SetAttrText(int id, const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex);
    fpd::AttrValue v{};
    v.type = fpd::kValueText;
    // Copies at most one byte less than the field holds, so the final byte keeps its zero and
    // longer text is cut.
    std::strncpy(v.text, text.c_str(), sizeof v.text - 1);
    S().attrs[id] = v;
}

void RemoveAttr(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    S().attrs.erase(id);
}

bool ReadAttr(int id, fpd::AttrValue &value) {
    std::lock_guard<std::mutex> lock(mutex);
    // The override comes before the lookup, so 5002 answers 0 even if it was never set. The stored
    // value is left alone and shows again after Replug or HoldNotReady(false).
    if (id == 5002 && (!S().plugged || S().notReady)) {
        value = IntValue(0);
        return true;
    }
    const auto it = S().attrs.find(id);
    if (it == S().attrs.end()) return false;
    value = it->second;
    return true;
}

int AttrInt(int id) {
    fpd::AttrValue v{};
    // An unknown attribute and one holding 0 give the same result; use ReadAttr to tell them
    // apart.
    return ReadAttr(id, v) ? v.intValue : 0;
}

std::string AttrText(int id) {
    fpd::AttrValue v{};
    // The length is bounded by the field because StoreAttr accepts a value whose text may have no
    // terminator.
    return ReadAttr(id, v) ? std::string(v.text, strnlen(v.text, sizeof v.text)) : std::string();
}

void StoreAttr(int id, const fpd::AttrValue &value) {
    std::lock_guard<std::mutex> lock(mutex);
    S().attrs[id] = value;
}

void RefuseCommand(int command, int code) {
    std::lock_guard<std::mutex> lock(mutex);
    S().faults[command] = {Fault::Refuse, code, 0};
}

void FailCommand(int command, int code) {
    std::lock_guard<std::mutex> lock(mutex);
    S().faults[command] = {Fault::Fail, code, 0};
}

void SilenceCommand(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    S().faults[command] = {Fault::Silent, 0, 0};
}

void DelayCommand(int command, int delayMs) {
    std::lock_guard<std::mutex> lock(mutex);
    // A delay is stored with Fault::None, so a caller of CommandFault has to look at delayMs as
    // well as at the returned fault.
    S().faults[command] = {Fault::None, 0, delayMs};
}

void CompleteAtOnce(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    S().faults[command] = {Fault::Synchronous, 0, 0};
}

Fault CommandFault(int command, int &code, int &delayMs) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = S().faults.find(command);
    // Both outputs are written even when the command has no entry, so stale values in the caller's
    // variables never survive.
    code = it == S().faults.end() ? 0 : it->second.code;
    delayMs = it == S().faults.end() ? 0 : it->second.delayMs;
    return it == S().faults.end() ? Fault::None : it->second.fault;
}

void Unplug() {
    std::lock_guard<std::mutex> lock(mutex);
    S().plugged = false;
}

void Replug() {
    std::lock_guard<std::mutex> lock(mutex);
    S().plugged = true;
    const auto it = S().attrs.find(5002);
    // Looks in the map directly, since ReadAttr would lock the mutex a second time. Unplug leaves
    // the stored 5002 untouched, so a nonzero value still marks a panel that was connected: with
    // 5002 stored as 1 the event is queued, with 5002 absent or 0 nothing is.
    if (it != S().attrs.end() && it->second.intValue != 0) S().events.push_back({4, 2, 0, {}});
}

void HoldNotReady(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    S().notReady = hold;
}

bool Plugged() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().plugged;
}

void SetRegionAnswer(int angle, uint16_t cellSize, const std::vector<uint8_t> &mask) {
    std::lock_guard<std::mutex> lock(mutex);
    S().regionAngle = angle;
    S().regionCellSize = cellSize;
    S().regionMask = mask;
}

void RegionAnswer(int &angle, uint16_t &cellSize, std::vector<uint8_t> &mask) {
    std::lock_guard<std::mutex> lock(mutex);
    angle = S().regionAngle;
    cellSize = S().regionCellSize;
    mask = S().regionMask;
}

void SetSensitivity(float value) {
    std::lock_guard<std::mutex> lock(mutex);
    S().sensitivity = value;
}

float Sensitivity() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().sensitivity;
}

void SetRegionMode(uint8_t mode) {
    std::lock_guard<std::mutex> lock(mutex);
    S().regionMode = mode;
}

uint8_t RegionMode() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().regionMode;
}

void StoreRegions(int value, const std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    S().haveRegions = true;
    S().regionsValue = value;
    S().regionsBlock = block;
}

bool LastRegions(int &value, std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    // The outputs are written even when the result is false; they are then 0 and an empty block.
    value = S().regionsValue;
    block = S().regionsBlock;
    return S().haveRegions;
}

void StoreWifi(const std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    S().wifi = block;
}

std::vector<uint8_t> Wifi() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().wifi;
}

void PushEvent(int event, int param1, int param2, const std::vector<uint8_t> &data) {
    std::lock_guard<std::mutex> lock(mutex);
    S().events.push_back({event, param1, param2, data});
}

bool TakeEvent(PushedEvent &event) {
    std::lock_guard<std::mutex> lock(mutex);
    // On an empty queue the caller's event stays as it was.
    if (S().events.empty()) return false;
    event = std::move(S().events.front());
    S().events.pop_front();
    return true;
}

void SetScanEntries(const std::vector<ScanEntry> &entries) {
    std::lock_guard<std::mutex> lock(mutex);
    S().scan = entries;
}

std::vector<ScanEntry> ScanEntries() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().scan;
}

void SetSyncBox(bool present, int state, int tubeReadyMs, int bound) {
    std::lock_guard<std::mutex> lock(mutex);
    S().box = present;
    S().boxState = state;
    S().boxTube = tubeReadyMs;
    S().boxBound = bound;
}

bool SyncBoxPresent() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().box;
}

int SyncBoxState() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().boxState;
}

int SyncBoxTubeReady() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().boxTube;
}

void SetSyncBoxTubeReady(int ms) {
    std::lock_guard<std::mutex> lock(mutex);
    S().boxTube = ms;
}

int SyncBoxBound() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().boxBound;
}

void SetSyncBoxBound(int value) {
    std::lock_guard<std::mutex> lock(mutex);
    S().boxBound = value;
}

void SetImage(const ImageScript &script) {
    std::lock_guard<std::mutex> lock(mutex);
    S().image = script;
}

ImageScript Image() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().image;
}

// Three layers in a fixed order: noise, then margins, then single pixels. A scripted pixel can
// therefore sit inside a margin, and the same script gives the same picture each time.
std::vector<uint16_t> RenderImage(const ImageScript &s) {
    if (s.width <= 0 || s.height <= 0) return {};
    std::vector<uint16_t> pixels(size_t(s.width) * size_t(s.height));
    // The xorshift steps below would stay at zero forever from a zero state, so seed 0 gives the
    // same picture as seed 1.
    uint32_t state = s.seed ? s.seed : 1;
    // With base 3000 and spread 100 the range is 201, the offsets run from 0 to 200 and the values
    // from 2900 to 3100.
    const uint32_t range = uint32_t(s.spread) * 2 + 1;
    for (uint16_t &p : pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int v = int(s.base) - int(s.spread) + int(state % range);
        // Clamped before narrowing: base 50 with spread 100 can reach -50, which becomes 0 instead
        // of wrapping to a high value.
        p = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
    // With width 64 and marginRight 2, columns 62 and 63 are filled. Margins that meet or overlap
    // cover the whole picture.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (x < s.marginLeft || x >= s.width - s.marginRight || y < s.marginTop || y >= s.height - s.marginBottom)
                pixels[size_t(y) * s.width + x] = s.marginValue;
    // Positions outside the picture are ignored, and the last of several entries for one position
    // wins.
    for (const ImageScript::Pixel &p : s.pixels)
        if (p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height) pixels[size_t(p.y) * s.width + p.x] = p.value;
    return pixels;
}

void StoreZorbBlock(int code, const std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    S().zorbBlocks[code] = block;
}

bool ZorbBlock(int code, std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = S().zorbBlocks.find(code);
    if (it == S().zorbBlocks.end()) return false;
    block = it->second;
    return true;
}

void SetZorbAnswer(int code, const std::vector<uint8_t> &block) {
    std::lock_guard<std::mutex> lock(mutex);
    S().zorbAnswers[code] = block;
}

std::vector<uint8_t> ZorbAnswer(int code) {
    // The setting code whose block a query reads back, and the block's size.
    static const std::map<int, std::pair<int, size_t>> kQueries{
        {2049, {1795, 232}}, {2050, {1793, 256}}, {2051, {1794, 256}}, {2052, {1796, 256}}, {2053, {1797, 256}},
        {2054, {1798, 128}}, {2055, {1799, 256}}, {2056, {1800, 232}}, {2057, {1801, 256}}};
    std::lock_guard<std::mutex> lock(mutex);
    const auto scripted = S().zorbAnswers.find(code);
    if (scripted != S().zorbAnswers.end()) return scripted->second;
    // Query 2049 reads what was stored under 1795. A stored block comes back at its own length;
    // the size in the table matters only for the zero answer. A code that is neither scripted nor
    // in the table gives an empty block.
    const auto query = kQueries.find(code);
    if (query == kQueries.end()) return {};
    const auto stored = S().zorbBlocks.find(query->second.first);
    if (stored != S().zorbBlocks.end()) return stored->second;
    return std::vector<uint8_t>(query->second.second, 0);
}

void Record(JournalEntry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    S().journal.push_back(std::move(entry));
}

std::vector<JournalEntry> Journal() {
    std::lock_guard<std::mutex> lock(mutex);
    return S().journal;
}

void ClearJournal() {
    std::lock_guard<std::mutex> lock(mutex);
    S().journal.clear();
}

}  // namespace trevisim
