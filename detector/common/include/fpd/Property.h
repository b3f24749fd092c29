#pragma once
// A property: a getter and an optional setter bound by the owner, with no value of its own.
#include <functional>
#include <stdexcept>
#include <utility>

namespace fpd {

template <class T, class... Index> class CPropertyT {
public:
    using Getter = std::function<T(Index...)>;
    using Setter = std::function<void(const T &)>;

    CPropertyT() = default;
    explicit CPropertyT(Getter g, Setter s = Setter()) : get_(std::move(g)), set_(std::move(s)) {}
    void Bind(Getter g, Setter s = Setter()) {
        get_ = std::move(g);
        set_ = std::move(s);
    }

    T Get(Index... i) const {
        if (!get_) throw std::runtime_error("property no getter");
        return get_(i...);
    }
    void Set(const T &v) const {
        if (!set_) throw std::runtime_error("property no setter");
        set_(v);
    }
    bool HasSetter() const { return static_cast<bool>(set_); }

private:
    Getter get_;
    Setter set_;
};

}  // namespace fpd
