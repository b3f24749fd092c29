/*
 * Fixes the binary contract between an application and a data source manager, which hand each
 * other records through untyped pointers. One operation is one call through DSMENTRYPROC: group,
 * dat and msg select it, and dat also decides which record data must point to. The result is a
 * TWRC_ code, and after TWRC_FAILURE a DAT_STATUS request fills TW_STATUS with the TWCC_ reason.
 * The static_asserts stop the build as soon as a checked layout drifts.
 */
#pragma once
// TWAIN records, constants and entry-point types as the TWAIN 2 interface defines them, for the
// application side and for a data source manager. Records without pointers keep the interface's
// 2-byte packing; records with pointers use natural alignment with pointer-sized fields.
#include <cstddef>
#include <cstdint>

// 34 bytes including the terminating NUL. The even length lets 2-byte packed records place the
// next field without a gap.
typedef char TW_STR32[34];
typedef char TW_STR255[256];
typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
typedef uint16_t TW_BOOL;
// The same C++ type as TW_MEMREF, so the compiler does not notice a handle used where the address
// of locked data belongs.
typedef void *TW_HANDLE;
typedef void *TW_MEMREF;

#pragma pack(push, 2)
// The value is Whole + Frac / 65536, and Frac always adds: 300.5 is Whole 300, Frac 32768, while
// -1.25 is Whole -2, Frac 49152.
struct TW_FIX32
{
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_VERSION
{
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

// SupportedGroups lands at 4 + 42 + 2 + 2 = 50, which is no multiple of 4; natural alignment would
// move it to 52 and shift every name after it.
struct TW_IDENTITY
{
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};

struct TW_STATUS
{
    TW_UINT16 ConditionCode;
    TW_UINT16 Data;
};

struct TW_ONEVALUE
{
    TW_UINT16 ItemType;
    // Always 32 bits wide, whatever ItemType says. Narrow a TWTY_INT16 item before use: 0xffff is
    // 65535 as it stands but -1 as TW_INT16.
    TW_UINT32 Item;
};

struct TW_PENDINGXFERS
{
    TW_UINT16 Count;
    TW_UINT32 EOJ;
};

struct TW_IMAGEINFO
{
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    // Eight slots whatever SamplesPerPixel says, so an index taken from that field has to stay
    // below 8.
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};
#pragma pack(pop)

// Declared after the pack is popped: with 8-byte pointers, 4 bytes of padding follow ConType and
// hContainer starts at 8.
struct TW_CAPABILITY
{
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    // A handle to lock before reading; ConType tells which container lies behind it, TW_ONEVALUE
    // for TWON_ONEVALUE.
    TW_HANDLE hContainer;
};

struct TW_USERINTERFACE
{
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

struct TW_EVENT
{
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
};

// data carries no type, so a record that does not match dat still compiles and is read with the
// wrong layout.
typedef TW_UINT16 (*DSMENTRYPROC)(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF data);
typedef TW_HANDLE (*DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void (*DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF (*DSM_MEMLOCK)(TW_HANDLE handle);
typedef void (*DSM_MEMUNLOCK)(TW_HANDLE handle);

// Hands over the manager's memory functions, so that a block allocated on one side can be locked
// and freed on the other through the same allocator.
struct TW_ENTRYPOINT
{
    TW_UINT32 Size;
    DSMENTRYPROC DSM_Entry;
    DSM_MEMALLOCATE DSM_MemAllocate;
    DSM_MEMFREE DSM_MemFree;
    DSM_MEMLOCK DSM_MemLock;
    DSM_MEMUNLOCK DSM_MemUnlock;
};

static_assert(sizeof(TW_FIX32) == 4, "TW_FIX32");
static_assert(sizeof(TW_VERSION) == 42, "TW_VERSION");
static_assert(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY");
// Offsets catch what the total cannot: swapping Manufacturer and ProductName would still give 156
// bytes.
static_assert(offsetof(TW_IDENTITY, Version) == 4 && offsetof(TW_IDENTITY, ProtocolMajor) == 46 &&
                  offsetof(TW_IDENTITY, SupportedGroups) == 50 && offsetof(TW_IDENTITY, Manufacturer) == 54 &&
                  offsetof(TW_IDENTITY, ProductFamily) == 88 && offsetof(TW_IDENTITY, ProductName) == 122,
              "TW_IDENTITY fields");
static_assert(sizeof(TW_STATUS) == 4, "TW_STATUS");
static_assert(sizeof(TW_ONEVALUE) == 6 && offsetof(TW_ONEVALUE, Item) == 2, "TW_ONEVALUE");
static_assert(sizeof(TW_PENDINGXFERS) == 6 && offsetof(TW_PENDINGXFERS, EOJ) == 2, "TW_PENDINGXFERS");
static_assert(sizeof(TW_IMAGEINFO) == 42 && offsetof(TW_IMAGEINFO, ImageWidth) == 8 &&
                  offsetof(TW_IMAGEINFO, SamplesPerPixel) == 16 && offsetof(TW_IMAGEINFO, BitsPerPixel) == 34 &&
                  offsetof(TW_IMAGEINFO, PixelType) == 38,
              "TW_IMAGEINFO");
// Holds for 8-byte pointers only (8 + 8 = 16); with 4-byte pointers the record takes 8 bytes, not
// 12, and the build stops here.
static_assert(sizeof(TW_CAPABILITY) == 8 + sizeof(void *) && offsetof(TW_CAPABILITY, hContainer) == sizeof(void *),
              "TW_CAPABILITY");
static_assert(sizeof(TW_USERINTERFACE) == 2 * sizeof(void *) && offsetof(TW_USERINTERFACE, hParent) == sizeof(void *),
              "TW_USERINTERFACE");
static_assert(sizeof(TW_EVENT) == 2 * sizeof(void *) && offsetof(TW_EVENT, TWMessage) == sizeof(void *), "TW_EVENT");
static_assert(sizeof(TW_ENTRYPOINT) == 6 * sizeof(void *) && offsetof(TW_ENTRYPOINT, DSM_Entry) == sizeof(void *),
              "TW_ENTRYPOINT");

// Groups and feature flags.
constexpr TW_UINT32 DG_CONTROL = 0x0001;
constexpr TW_UINT32 DG_IMAGE = 0x0002;
// DF_ bits share SupportedGroups with the DG_ bits, so test them with a mask: DG_CONTROL, DG_IMAGE
// and DF_APP2 together give 0x20000003.
constexpr TW_UINT32 DF_DSM2 = 0x10000000;
constexpr TW_UINT32 DF_APP2 = 0x20000000;
constexpr TW_UINT32 DF_DS2 = 0x40000000;

// Data types.
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
constexpr TW_UINT16 DAT_EVENT = 0x0002;
constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
constexpr TW_UINT16 DAT_PARENT = 0x0004;
constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
constexpr TW_UINT16 DAT_STATUS = 0x0008;
constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
// Numbers are unique only within their family: MSG_USERSELECT is 0x0403 too, and swapped dat and
// msg arguments compile.
constexpr TW_UINT16 DAT_ENTRYPOINT = 0x0403;
constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;

// Messages.
constexpr TW_UINT16 MSG_NULL = 0x0000;
constexpr TW_UINT16 MSG_GET = 0x0001;
constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
constexpr TW_UINT16 MSG_SET = 0x0006;
constexpr TW_UINT16 MSG_RESET = 0x0007;
constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
constexpr TW_UINT16 MSG_OPENDS = 0x0401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
constexpr TW_UINT16 MSG_ENDXFER = 0x0701;

// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0;
constexpr TW_UINT16 TWRC_FAILURE = 1;
// Nonzero does not mean failed: from here on the codes report outcomes such as a cancel or a
// finished transfer, so compare with TWRC_FAILURE.
constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
constexpr TW_UINT16 TWRC_CANCEL = 3;
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Condition codes.
constexpr TW_UINT16 TWCC_SUCCESS = 0;
constexpr TW_UINT16 TWCC_BUMMER = 1;
constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
constexpr TW_UINT16 TWCC_NODS = 3;
constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
constexpr TW_UINT16 TWCC_BADCAP = 6;
constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
constexpr TW_UINT16 TWCC_BADVALUE = 10;
constexpr TW_UINT16 TWCC_SEQERROR = 11;
constexpr TW_UINT16 TWCC_BADDEST = 12;

// Capabilities, containers and item types.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
constexpr TW_UINT16 TWON_ONEVALUE = 5;
constexpr TW_UINT16 TWON_DONTCARE16 = 0xffff;
constexpr TW_UINT16 TWTY_INT16 = 0x0001;
constexpr TW_UINT16 TWTY_UINT16 = 0x0004;

// Pixel types, languages and countries.
constexpr TW_INT16 TWPT_BW = 0;
// Signed like TW_IMAGEINFO::PixelType, which these values are compared with.
constexpr TW_INT16 TWPT_GRAY = 1;
constexpr TW_INT16 TWPT_RGB = 2;
constexpr TW_INT16 TWPT_PALETTE = 3;
constexpr TW_UINT16 TWLG_ENGLISH_USA = 13;
constexpr TW_UINT16 TWCY_USA = 1;
