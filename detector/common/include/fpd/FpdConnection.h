#pragma once
// The connection library's interface: the object the panel driver loads from the library
// named by Cfg_ConnImp ("FpdConnection" -> FpdConnection.so) through the exports
// CreateFpdConnectionObj / DestroyFpdConnectionObj, and the sink through which the library
// calls the driver back. Virtual slots keep their order; unnamed slots are placeholders.
//
// The library's own choices:
// - Connect takes the 528-byte records {attribute id, AttrValue} of the connection section
//   (Cfg_RemoteIP 103, Cfg_RemotePort 104, Cfg_LogLevel 7, ...). Commands travel on TCP to
//   Cfg_RemoteIP:Cfg_RemotePort, image and file data on a second TCP connection to the next
//   port. A broadcast remote address (255.255.255.255 or ending in .255) opens UDP through the
//   host network seam instead. A target the network scope refuses gives 32 at once with no
//   traffic; each connect attempt is bounded (kConnectBoundMs).
// - One receive thread per channel. Frames are found with the sink's CheckFrame in a receive
//   buffer and handed to OnData as pointers into it (valid during the call only); a partial
//   tail is moved to the front, nothing else is copied. One frame is delivered at a time
//   across both channels. Bytes that cannot begin a frame are dropped one by one.
// - Channel states: OnCommandChannelState 1 when the command channel is up, 0 when it is
//   lost; OnImageChannelState 4 (Enm_ConnState_OK) when the data channel is up, 2
//   (Enm_ConnState_NotConnected) when lost. Losing either channel ends both and reports both.
//   Close and Reset end the channels without reports; Close also joins the threads.
// - Write, WriteData and BroadcastWrite never block: they return the bytes the socket took.
#include <cstddef>
#include <cstdint>

#include "fpd/Records.h"

namespace fpd {

// One connection parameter: the attribute id and its value, 528 bytes.
struct ConnAttrRecord {
    uint32_t id;
    AttrValue value;
};
static_assert(sizeof(ConnAttrRecord) == 528, "ConnAttrRecord is 528 bytes");
static_assert(offsetof(ConnAttrRecord, value) == 4, "ConnAttrRecord value at 4");

enum ConnAttrId : uint32_t { kConnLogLevel = 7, kConnHostIp = 101, kConnRemoteIp = 103, kConnRemotePort = 104 };
enum ConnResult : int { kConnOk = 0, kConnFailed = 32 };
enum ConnImageState : int { kImageChannelDown = 2, kImageChannelUp = 4 };
constexpr int kConnectBoundMs = 2000;

class IFpdConnDataSink {
public:
    // Where the frame at data ends (see CheckFrame of the E4 protocol). False: the bytes
    // cannot begin a frame. count covers every byte received from data on: the sink may read
    // past a frame (an image data packet is whole only when the next frame begins after it).
    virtual bool CheckFrame(const uint8_t *data, uint32_t count, bool &complete, uint32_t &frameLength) = 0;
    virtual void OnData(const uint8_t *frame, uint32_t length) = 0;
    virtual void OnReserved2(int, int, int) {}
    virtual void OnCommandChannelState(int connected) = 0;
    virtual void OnImageChannelState(int state) = 0;

protected:
    ~IFpdConnDataSink() = default;
};

class IFpdConnection {
public:
    virtual void Reserved0() {}
    virtual int Connect(int count, const ConnAttrRecord *records, IFpdConnDataSink *sink) = 0;
    virtual bool IsConnected() = 0;
    virtual void Close() = 0;
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reset() = 0;
    virtual int Write(const uint8_t *bytes, int count, bool flag) = 0;
    virtual int BroadcastWrite(const uint8_t *bytes, int count) = 0;
    virtual int WriteData(const uint8_t *bytes, int count) = 0;
    virtual void Reserved12() {}
    virtual void SetLogLevel(int level) = 0;

protected:
    virtual ~IFpdConnection() = default;
};

using CreateFpdConnectionObjFn = IFpdConnection *(*)();
using DestroyFpdConnectionObjFn = void (*)(IFpdConnection *);

}  // namespace fpd
