// A TWAIN data source manager with simulated sources. It answers the requests of an application
// that does native transfers, with the memory entry points of the platform's global memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "quillon/platform/TwainTypes.h"
#include "TwainStandin.h"
#include "quillon/platform/GlobalMemory.h"

namespace {

// The members before the gap are settings changed through TwainStandinControl; those after it are
// the running session and the log. A reset restores both groups.
struct Manager
{
    std::vector<std::string> sources;
    int depth = 24;
    int width = 37;
    int height = 5;
    int imagesPerNotice = 1;
    int notices = 1;
    // -1 turns the check-status answer off; 0 is a real count and leaves it on.
    int checkStatusCount = -1;
    bool refuseEnable = false;
    std::string transfer = "ok";
    bool closeRequest = false;

    bool open = false;
    // Index of the source the next MSG_GETNEXT reports.
    size_t cursor = 0;
    // Index into sources, or -1 with none open. Identities carry this index plus one.
    int openSource = -1;
    bool enabled = false;
    bool checkStatusUsed = false;
    // Only stored and reported back. How many pictures come is decided by imagesPerNotice and
    // notices, not by this count.
    int xferCount = -1;
    // Transfers left in the current notice; picture requests are refused while it is 0.
    int pending = 0;
    int noticesLeft = 0;
    bool closeQueued = false;
    std::deque<TW_UINT16> events;
    // Reason of the latest failure. A later success does not clear it; reading the status does.
    TW_UINT16 condition = TWCC_SUCCESS;
    std::vector<std::string> log;
    // Owns the characters TwainStandinLog returns, so they outlive that call.
    std::string logText;

    // The sources are set after the assignment, which would otherwise wipe them: a new Manager has
    // an empty list.
    void defaults() { *this = Manager(); sources = {"Simulated Scanner A", "Simulated Scanner B"}; }
};

std::mutex guard;
Manager &manager()
{
    static Manager m = [] {
        Manager fresh;
        fresh.defaults();
        return fresh;
    }();
    return m;
}

// These wrappers go out through DAT_ENTRYPOINT. They use the same global memory as the transfers,
// so a client can lock and free a picture handle with them.
TW_HANDLE memAllocate(TW_UINT32 size) { return quillon::platform::globalAlloc(size); }
void memFree(TW_HANDLE h) { quillon::platform::globalFree(h); }
TW_MEMREF memLock(TW_HANDLE h) { return quillon::platform::globalLock(h); }
void memUnlock(TW_HANDLE h) { quillon::platform::globalUnlock(h); }

void fillIdentity(TW_IDENTITY &id, size_t index, const std::string &name)
{
    id = TW_IDENTITY {};
    // Counts from 1, so Id 0 never names a source.
    id.Id = static_cast<TW_UINT32>(index + 1);
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_ENGLISH_USA;
    id.Version.Country = TWCY_USA;
    // The structure was just cleared and each copy stops one byte short of its field, so the
    // strings stay terminated even if a name is cut.
    std::strncpy(id.Version.Info, "1.0", sizeof(id.Version.Info) - 1);
    id.ProtocolMajor = 2;
    id.ProtocolMinor = 4;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
    std::strncpy(id.Manufacturer, "Quillon test", sizeof(id.Manufacturer) - 1);
    std::strncpy(id.ProductFamily, "Simulated", sizeof(id.ProductFamily) - 1);
    std::strncpy(id.ProductName, name.c_str(), sizeof(id.ProductName) - 1);
}

// The packed DIB of the test picture: header, colour table, bottom-up rows.
std::vector<unsigned char> makeDib(const Manager &m)
{
    const int bits = m.depth;
    // Depths up to 8 bits have a full colour table; 16 and 24 bits have none.
    const int colours = bits <= 8 ? (1 << bits) : 0;
    // Rows are padded to whole 32-bit units. 37 pixels at 24 bits are 888 bits; (888 + 31) / 32 is
    // 28, so a row takes 112 bytes, one more than its 111 bytes of pixels.
    const int stride = ((m.width * bits + 31) / 32) * 4;
    // The zero fill matters: 1-bit and 4-bit pixels are ORed into the rows, and padding and unset
    // header fields stay 0.
    std::vector<unsigned char> dib(40 + colours * 4 + static_cast<size_t>(stride) * m.height, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&dib[at], &v, 2); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(m.width));
    // A positive height declares the rows bottom-up, which the row order below must match.
    put32(8, static_cast<uint32_t>(m.height));
    put16(12, 1);
    put16(14, static_cast<uint16_t>(bits));
    put32(20, static_cast<uint32_t>(stride * m.height));
    put32(32, static_cast<uint32_t>(colours));
    for (int i = 0; i < colours; ++i) {
        // Spreads the entries evenly from black to white. At 4 bits, entry 5 is 5 * 255 / 15 = 85,
        // the grey that pixel() gives for index 5.
        uint32_t grey = bits == 1 ? (i ? 255u : 0u) : static_cast<uint32_t>(i * 255 / (colours - 1));
        put32(40 + static_cast<size_t>(i) * 4, (grey << 16) | (grey << 8) | grey);
    }
    unsigned char *rows = dib.data() + 40 + colours * 4;
    for (int y = 0; y < m.height; ++y) {
        // Picture row 0 goes last in memory: with height 5, y = 0 lands in stored row 4.
        unsigned char *row = rows + static_cast<size_t>(m.height - 1 - y) * stride;
        for (int x = 0; x < m.width; ++x) {
            const uint32_t c = twainstandin::pixel(bits, x, y);
            switch (bits) {
            case 1:
                // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1.
                if (c != 0)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                break;
            case 4: {
                // Undoes the multiplication by 17 in pixel() to get the table index back; grey 85
                // gives 5. Even columns fill the high half of the byte.
                const unsigned index = (c & 0xff) / 17;
                row[x / 2] |= static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
                break;
            }
            case 8: row[x] = static_cast<unsigned char>(c & 0xff); break;
            // Does not use the colour from pixel(): the low byte carries the column and the high
            // byte the row, each cut to 8 bits.
            case 16: row[2 * x] = static_cast<unsigned char>(x); row[2 * x + 1] = static_cast<unsigned char>(y); break;
            default:
                // The colour is 0xRRGGBB while a DIB stores blue first, so the lowest byte is
                // written first.
                row[3 * x] = static_cast<unsigned char>(c & 0xff);
                row[3 * x + 1] = static_cast<unsigned char>((c >> 8) & 0xff);
                row[3 * x + 2] = static_cast<unsigned char>((c >> 16) & 0xff);
            }
        }
    }
    return dib;
}

// Names are for the log only; a message without one here is logged as "?" and still handled as
// usual.
const char *messageName(TW_UINT16 msg)
{
    switch (msg) {
    case MSG_GET: return "GET";
    case MSG_GETDEFAULT: return "GETDEFAULT";
    case MSG_GETFIRST: return "GETFIRST";
    case MSG_GETNEXT: return "GETNEXT";
    case MSG_SET: return "SET";
    case MSG_RESET: return "RESET";
    case MSG_OPENDSM: return "OPENDSM";
    case MSG_CLOSEDSM: return "CLOSEDSM";
    case MSG_OPENDS: return "OPENDS";
    case MSG_CLOSEDS: return "CLOSEDS";
    case MSG_USERSELECT: return "USERSELECT";
    case MSG_DISABLEDS: return "DISABLEDS";
    case MSG_ENABLEDS: return "ENABLEDS";
    case MSG_PROCESSEVENT: return "PROCESSEVENT";
    case MSG_ENDXFER: return "ENDXFER";
    default: return "?";
    }
}

const char *datName(TW_UINT16 dat)
{
    switch (dat) {
    case DAT_CAPABILITY: return "CAPABILITY";
    case DAT_EVENT: return "EVENT";
    case DAT_IDENTITY: return "IDENTITY";
    case DAT_PARENT: return "PARENT";
    case DAT_PENDINGXFERS: return "PENDINGXFERS";
    case DAT_USERINTERFACE: return "USERINTERFACE";
    case DAT_ENTRYPOINT: return "ENTRYPOINT";
    case DAT_IMAGEINFO: return "IMAGEINFO";
    case DAT_IMAGENATIVEXFER: return "IMAGENATIVEXFER";
    default: return "?";
    }
}

// After the last transfer of a notice: the next notice, or the close request.
void afterTransfers(Manager &m)
{
    // Enabling runs through here too, for the first notice. With two notices of two images,
    // enabling announces two pictures, the second ENDXFER queues the next notice, and the fourth
    // may queue the close request. With no notices the close request comes right after enabling.
    if (m.noticesLeft > 0) {
        --m.noticesLeft;
        m.pending = m.imagesPerNotice;
        m.events.push_back(MSG_XFERREADY);
    } else if (m.closeRequest && !m.closeQueued) {
        // MSG_RESET can arrive again with nothing pending, so the flag keeps the close request to
        // one per enable.
        m.closeQueued = true;
        m.events.push_back(MSG_CLOSEDSREQ);
    }
}

TW_UINT16 fail(Manager &m, TW_UINT16 condition)
{
    m.condition = condition;
    return TWRC_FAILURE;
}

// Handles requests without a destination. Those on DAT_PARENT are answered before the open check,
// as opening is what makes the others possible.
TW_UINT16 managerRequest(Manager &m, TW_IDENTITY *origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                         std::string &line)
{
    if (dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) {
            // The data points to the parent window handle, and a null handle is refused as well.
            if (data == nullptr || *static_cast<TW_HANDLE *>(data) == nullptr)
                return fail(m, TWCC_BADVALUE);
            m.open = true;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_CLOSEDSM) {
            // An open source does not block closing; it is dropped together with its enabled
            // state.
            m.open = false;
            m.openSource = -1;
            m.enabled = false;
            return TWRC_SUCCESS;
        }
        return fail(m, TWCC_BADPROTOCOL);
    }
    if (!m.open)
        return fail(m, TWCC_SEQERROR);
    if (dat == DAT_ENTRYPOINT && msg == MSG_GET) {
        // Entry points go only to an application that declares DF_APP2 in its own identity.
        if ((origin->SupportedGroups & DF_APP2) == 0)
            return fail(m, TWCC_BADPROTOCOL);
        auto *points = static_cast<TW_ENTRYPOINT *>(data);
        points->DSM_MemAllocate = memAllocate;
        points->DSM_MemFree = memFree;
        points->DSM_MemLock = memLock;
        points->DSM_MemUnlock = memUnlock;
        return TWRC_SUCCESS;
    }
    if (dat != DAT_IDENTITY)
        return fail(m, TWCC_BADPROTOCOL);
    auto *id = static_cast<TW_IDENTITY *>(data);
    switch (msg) {
    case MSG_GETFIRST:
        m.cursor = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        // The end of the list is not a failure, so the stored condition stays unchanged. An empty
        // list ends at once on MSG_GETFIRST.
        if (m.cursor >= m.sources.size())
            return TWRC_ENDOFLIST;
        fillIdentity(*id, m.cursor, m.sources[m.cursor]);
        ++m.cursor;
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        if (m.sources.empty())
            return fail(m, TWCC_NODS);
        fillIdentity(*id, 0, m.sources[0]);
        return TWRC_SUCCESS;
    case MSG_OPENDS: {
        // The source is found by product name, not by Id. The length is bounded by the field in
        // case the client's string has no terminator.
        const std::string name(id->ProductName, strnlen(id->ProductName, sizeof(id->ProductName)));
        // Added before the checks so that a refused open also shows the name in the log.
        line += " " + name;
        const auto at = std::find(m.sources.begin(), m.sources.end(), name);
        if (at == m.sources.end())
            return fail(m, TWCC_NODS);
        if (m.openSource >= 0)
            return fail(m, TWCC_SEQERROR);
        m.openSource = static_cast<int>(at - m.sources.begin());
        // The client must send this Id in its later requests; DSM_Entry compares it with the open
        // source.
        id->Id = static_cast<TW_UINT32>(m.openSource + 1);
        // Start over with each open, so the scripted check-status answer is given once per opened
        // source.
        m.checkStatusUsed = false;
        m.xferCount = -1;
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
        if (m.openSource < 0)
            return fail(m, TWCC_SEQERROR);
        m.openSource = -1;
        m.enabled = false;
        m.events.clear();
        return TWRC_SUCCESS;
    default:
        return fail(m, TWCC_BADPROTOCOL);
    }
}

// Reached only when the manager is open and the destination is the open source. Each branch checks
// the session state itself, and a request no branch takes ends in TWCC_BADPROTOCOL.
TW_UINT16 sourceRequest(Manager &m, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, std::string &line)
{
    if (group == DG_CONTROL && dat == DAT_CAPABILITY) {
        auto *cap = static_cast<TW_CAPABILITY *>(data);
        if (cap->Cap != CAP_XFERCOUNT)
            return fail(m, TWCC_BADCAP);
        if (msg == MSG_SET) {
            // The count can be set only before the source is enabled.
            if (m.enabled)
                return fail(m, TWCC_SEQERROR);
            const auto *one = static_cast<const TW_ONEVALUE *>(quillon::platform::globalLock(cap->hContainer));
            if (cap->ConType != TWON_ONEVALUE || one == nullptr)
                return fail(m, TWCC_BADVALUE);
            // Type and value are copied out before the unlock, after which the pointer must not be
            // used. The item's low 16 bits depend on the type: 0xffff is -1 as INT16 and 65535 as
            // UINT16.
            const TW_UINT16 type = one->ItemType;
            const int value = type == TWTY_INT16 ? static_cast<TW_INT16>(one->Item & 0xffff)
                                                 : static_cast<int>(one->Item & 0xffff);
            quillon::platform::globalUnlock(cap->hContainer);
            line += std::string(" XFERCOUNT ") + (type == TWTY_INT16 ? "INT16 " : type == TWTY_UINT16 ? "UINT16 " : "? ") +
                    std::to_string(value);
            // The scripted count replaces the requested one, while the log line above shows what
            // was requested. The next set on the same open source is taken as given.
            if (m.checkStatusCount >= 0 && !m.checkStatusUsed) {
                m.checkStatusUsed = true;
                m.xferCount = m.checkStatusCount;
                return TWRC_CHECKSTATUS;
            }
            m.xferCount = value;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_GET) {
            cap->ConType = TWON_ONEVALUE;
            // The container passes to the client, which frees it after reading.
            cap->hContainer = quillon::platform::globalAlloc(sizeof(TW_ONEVALUE));
            auto *one = static_cast<TW_ONEVALUE *>(quillon::platform::globalLock(cap->hContainer));
            if (one == nullptr)
                return fail(m, TWCC_LOWMEMORY);
            one->ItemType = TWTY_INT16;
            // The mask keeps the 16-bit form: -1 is sent as 0xffff, which reads as -1 again under
            // TWTY_INT16.
            one->Item = static_cast<TW_UINT32>(m.xferCount) & 0xffff;
            quillon::platform::globalUnlock(cap->hContainer);
            return TWRC_SUCCESS;
        }
        return fail(m, TWCC_BADPROTOCOL);
    }
    if (group == DG_CONTROL && dat == DAT_USERINTERFACE) {
        auto *ui = static_cast<TW_USERINTERFACE *>(data);
        if (msg == MSG_ENABLEDS) {
            if (m.enabled)
                return fail(m, TWCC_SEQERROR);
            if (m.refuseEnable)
                return fail(m, TWCC_OPERATIONERROR);
            m.enabled = true;
            ui->ModalUI = 0;
            m.closeQueued = false;
            // Leftover events are cleared before afterTransfers queues the first one; the other
            // order would throw that away.
            m.events.clear();
            m.noticesLeft = m.notices;
            afterTransfers(m);
            return TWRC_SUCCESS;
        }
        if (msg == MSG_DISABLEDS) {
            // Only with no transfer pending: a transfer-ready source is reset first.
            if (!m.enabled || m.pending > 0)
                return fail(m, TWCC_SEQERROR);
            m.enabled = false;
            m.pending = 0;
            m.events.clear();
            return TWRC_SUCCESS;
        }
        return fail(m, TWCC_BADPROTOCOL);
    }
    if (group == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT) {
        auto *event = static_cast<TW_EVENT *>(data);
        // Each call hands out at most one event. An empty queue or a disabled source tells the
        // client that the event is its own.
        if (!m.enabled || m.events.empty()) {
            event->TWMessage = MSG_NULL;
            return TWRC_NOTDSEVENT;
        }
        event->TWMessage = m.events.front();
        m.events.pop_front();
        line += event->TWMessage == MSG_XFERREADY ? " XFERREADY" : " CLOSEDSREQ";
        return TWRC_DSEVENT;
    }
    if (group == DG_CONTROL && dat == DAT_PENDINGXFERS) {
        auto *transfers = static_cast<TW_PENDINGXFERS *>(data);
        if (msg == MSG_ENDXFER) {
            if (m.pending <= 0)
                return fail(m, TWCC_SEQERROR);
            // Transferring a picture does not lower the count; only this message or a reset does.
            // A client that skips it gets the same picture again.
            --m.pending;
            transfers->Count = static_cast<TW_UINT16>(m.pending);
        } else if (msg == MSG_RESET) {
            m.pending = 0;
            transfers->Count = 0;
        } else {
            return fail(m, TWCC_BADPROTOCOL);
        }
        line += " " + std::to_string(transfers->Count);
        // The answer already holds 0 here. afterTransfers may raise pending for a new notice,
        // which the client learns of through an event and not from this count.
        if (m.pending == 0)
            afterTransfers(m);
        return TWRC_SUCCESS;
    }
    if (group == DG_IMAGE && dat == DAT_IMAGEINFO && msg == MSG_GET) {
        if (!m.enabled || m.pending <= 0)
            return fail(m, TWCC_SEQERROR);
        auto *info = static_cast<TW_IMAGEINFO *>(data);
        *info = TW_IMAGEINFO {};
        info->XResolution.Whole = 300;
        info->YResolution.Whole = 300;
        info->ImageWidth = m.width;
        info->ImageLength = m.height;
        info->SamplesPerPixel = m.depth == 24 ? 3 : 1;
        // 24-bit pictures have three samples of 8 bits, the others one sample of the full depth.
        info->BitsPerSample[0] = static_cast<TW_INT16>(m.depth == 24 ? 8 : m.depth);
        info->BitsPerPixel = static_cast<TW_INT16>(m.depth);
        info->PixelType = m.depth == 1 ? TWPT_BW : m.depth == 24 ? TWPT_RGB : TWPT_GRAY;
        return TWRC_SUCCESS;
    }
    if (group == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET) {
        if (!m.enabled || m.pending <= 0)
            return fail(m, TWCC_SEQERROR);
        auto *handle = static_cast<TW_HANDLE *>(data);
        *handle = nullptr;
        // Logs the scripted outcome before it takes effect, so failed and cancelled transfers show
        // in the log too.
        line += " " + m.transfer;
        if (m.transfer == "fail")
            return fail(m, TWCC_OPERATIONERROR);
        // The transfer stays pending after a cancel, so the client still has to end or reset it
        // before it can disable the source.
        if (m.transfer == "cancel")
            return TWRC_CANCEL;
        const std::vector<unsigned char> dib = makeDib(m);
        // Cuts the last three bytes while the header still announces the full size: the default
        // picture shrinks from 600 to 597 bytes. The 40-byte header keeps the subtraction from
        // going below zero.
        const size_t size = m.transfer == "truncate" ? dib.size() - 3 : dib.size();
        *handle = quillon::platform::globalAlloc(size);
        void *to = quillon::platform::globalLock(*handle);
        if (to == nullptr)
            return fail(m, TWCC_LOWMEMORY);
        std::memcpy(to, dib.data(), size);
        // The block is left unlocked and belongs to the client from here on.
        quillon::platform::globalUnlock(*handle);
        return TWRC_XFERDONE;
    }
    return fail(m, TWCC_BADPROTOCOL);
}

}  // namespace

// One lock covers the whole request, so requests, control calls and log reads never overlap. A
// null destination goes to the manager and anything else to the open source.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY *origin, TW_IDENTITY *dest,
                                                                       TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg,
                                                                       TW_MEMREF data)
{
    std::lock_guard<std::mutex> lock(guard);
    Manager &m = manager();
    // Answered before the routing, so it works for any destination and even with the manager
    // closed. It is not logged, and reading resets the condition, so a second read reports
    // success.
    if (group == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
        if (data == nullptr)
            return TWRC_FAILURE;
        auto *status = static_cast<TW_STATUS *>(data);
        status->ConditionCode = m.condition;
        status->Data = 0;
        m.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    std::string line = std::string(group == DG_IMAGE ? "IMAGE " : "CONTROL ") + datName(dat) + " " + messageName(msg);
    TW_UINT16 rc;
    // Only MSG_NULL may come without data, so the handlers can use the pointer for the messages
    // they know.
    if (origin == nullptr || (data == nullptr && msg != MSG_NULL)) {
        rc = fail(m, TWCC_BADVALUE);
    } else if (dest == nullptr) {
        rc = managerRequest(m, origin, dat, msg, data, line);
    } else if (!m.open || m.openSource < 0 || dest->Id != static_cast<TW_UINT32>(m.openSource + 1)) {
        // Also catches an identity kept from a source that was closed before another one was
        // opened.
        rc = fail(m, TWCC_BADDEST);
    } else {
        rc = sourceRequest(m, group, dat, msg, data, line);
    }
    // Written after the handler ran, because it may have added details to the line. Refused
    // requests are logged like the others, with their return code at the end.
    m.log.push_back(line + " -> " + std::to_string(rc));
    return rc;
}

// Null arguments count as empty strings. A refused value leaves the setting as it was.
extern "C" __attribute__((visibility("default"))) int TwainStandinControl(const char *key, const char *value)
{
    std::lock_guard<std::mutex> lock(guard);
    Manager &m = manager();
    const std::string k = key ? key : "";
    const std::string v = value ? value : "";
    // Stores the number only if the entire text is one and it lies in range: "12x" and "" are
    // refused. A value too large for long comes back as the type's limit and fails the range
    // check.
    auto number = [&](int &to, int low, int high) {
        char *end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n < low || n > high)
            return 0;
        to = static_cast<int>(n);
        return 1;
    };
    if (k == "reset") {
        m.defaults();
        return 1;
    }
    if (k == "sources") {
        m.sources.clear();
        std::istringstream in(v);
        // Empty names are skipped, so "A,,B" gives two sources and "" none. Spaces around a name
        // are kept and count when a source is opened by name.
        for (std::string name; std::getline(in, name, ',');)
            if (!name.empty())
                m.sources.push_back(name);
        return 1;
    }
    if (k == "depth") {
        // Parsed into a local first, so a number in range but not in the list, such as 5, never
        // reaches the setting.
        int d = 0;
        if (!number(d, 1, 32) || (d != 1 && d != 4 && d != 8 && d != 16 && d != 24))
            return 0;
        m.depth = d;
        return 1;
    }
    // With both sides limited to 4096, the stride and image size computed in makeDib stay well
    // within int.
    if (k == "width")
        return number(m.width, 1, 4096);
    if (k == "height")
        return number(m.height, 1, 4096);
    // At least 1, since a notice without pictures would leave nothing pending for the client to
    // end.
    if (k == "images")
        return number(m.imagesPerNotice, 1, 100);
    if (k == "notices")
        return number(m.notices, 0, 100);
    if (k == "checkstatus") {
        if (v.empty()) {
            m.checkStatusCount = -1;
            return 1;
        }
        // The upper limit is the largest count a TWTY_INT16 item can report.
        return number(m.checkStatusCount, 0, 32767);
    }
    if (k == "enable" && (v == "accept" || v == "refuse")) {
        m.refuseEnable = v == "refuse";
        return 1;
    }
    if (k == "transfer" && (v == "ok" || v == "fail" || v == "cancel" || v == "truncate")) {
        m.transfer = v;
        return 1;
    }
    if (k == "closerequest" && (v == "0" || v == "1")) {
        m.closeRequest = v == "1";
        return 1;
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) const char *TwainStandinLog()
{
    std::lock_guard<std::mutex> lock(guard);
    Manager &m = manager();
    // Rebuilt on each call, so the returned pointer holds only until the next call or a reset;
    // copy the text to keep it.
    m.logText.clear();
    for (const std::string &line : m.log)
        m.logText += line + "\n";
    return m.logText.c_str();
}
