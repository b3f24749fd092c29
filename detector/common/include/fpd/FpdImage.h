#pragma once
// The driver's in-memory detector image: pixels, size, properties and kind.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fpd/Records.h"
#include "fpd/SdkPort.h"

namespace fpd {

enum ImageTag : uint32_t {
    kTagWidth = 256,
    kTagHeight = 257,
    kTagBitsPerSample = 258,
    kTagMaker = 271,
    kTagModel = 272,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagDateTime = 306,
};

// Properties of one image: at most one item per identifier, in order of first setting,
// with a flat view {count, first} in the form of an FpdImageRecord's property table.
class CImagePropertyList {
public:
    int32_t count = 0;
    ImageProperty *first = nullptr;

    CImagePropertyList() = default;
    CImagePropertyList(const CImagePropertyList &o) : items_(o.items_) { RefreshFlatView(); }
    CImagePropertyList &operator=(const CImagePropertyList &o) {
        if (this != &o) {
            items_ = o.items_;
            RefreshFlatView();
        }
        return *this;
    }
    virtual ~CImagePropertyList() = default;

    // 0, or 19 when the identifier exists with another value type (nothing changes).
    int SetProperty(uint32_t id, const AttrValue &value) {
        for (auto &item : items_) {
            if (item.id == id) {
                if (item.value.type != value.type) return kInvalidParamType;
                item.value = value;
                return kOk;
            }
        }
        ImageProperty p{};
        p.id = id;
        p.value = value;
        items_.push_back(p);
        RefreshFlatView();
        return kOk;
    }
    int SetIntProperty(uint32_t id, int32_t v) {
        AttrValue a{};
        a.type = kValueInt;
        a.intValue = v;
        return SetProperty(id, a);
    }
    int SetTextProperty(uint32_t id, const char *text) {
        AttrValue a{};
        a.type = kValueText;
        if (text) std::strncpy(a.text, text, sizeof a.text - 1);
        return SetProperty(id, a);
    }
    const AttrValue *Find(uint32_t id) const {
        for (const auto &item : items_)
            if (item.id == id) return &item.value;
        return nullptr;
    }
    const std::vector<ImageProperty> &Items() const { return items_; }
    void RefreshFlatView() {
        count = static_cast<int32_t>(items_.size());
        first = items_.empty() ? nullptr : items_.data();
    }

private:
    std::vector<ImageProperty> items_;
};

template <class T> class CFpdImageT {
public:
    static constexpr uint16_t kMaxSide = 8192;

    T *pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    CImagePropertyList properties;
    int32_t kind = 0;  // 0 ordinary, 1 preview, 2 retransferred after a broken connection

    CFpdImageT() = default;
    CFpdImageT(uint16_t w, uint16_t h, const T *data) {
        properties.SetIntProperty(kTagBitsPerSample, 16);
        if (SetSize(w, h) == 0 && data) CopyPixels(data, PixelCount());
    }
    CFpdImageT(const CFpdImageT &src) {
        SetSize(src.width, src.height);
        if (pixels) std::memcpy(pixels, src.pixels, std::min(PixelCount(), src.PixelCount()) * sizeof(T));
        properties = src.properties;
        kind = src.kind;
    }
    CFpdImageT &operator=(const CFpdImageT &src) {
        if (this == &src) return *this;
        SetSize(src.width, src.height);
        if (pixels && src.pixels) std::memcpy(pixels, src.pixels, std::min(PixelCount(), src.PixelCount()) * sizeof(T));
        properties = src.properties;
        kind = src.kind;
        return *this;
    }
    virtual ~CFpdImageT() { delete[] pixels; }

    std::size_t PixelCount() const { return pixels ? static_cast<std::size_t>(width) * height : 0; }

    // 0 done (or unchanged); -1 a side above 8192; -2 a side of 0. Failures leave it empty.
    int32_t SetSize(uint16_t w, uint16_t h) {
        if (w == width && h == height) return 0;
        delete[] pixels;
        pixels = nullptr;
        width = height = 0;
        if (w > kMaxSide || h > kMaxSide) return -1;
        if (w == 0 || h == 0) return -2;
        pixels = new T[static_cast<std::size_t>(w) * h]();
        width = w;
        height = h;
        properties.SetIntProperty(kTagWidth, w);
        properties.SetIntProperty(kTagHeight, h);
        return 0;
    }
    std::size_t CopyPixels(const T *src, std::size_t n) {
        if (!pixels || !src) return 0;
        n = std::min(n, PixelCount());
        std::memcpy(pixels, src, n * sizeof(T));
        return n;
    }
};

}  // namespace fpd
