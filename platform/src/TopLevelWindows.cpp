#include "quillon/platform/TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace quillon::platform {
namespace {

// The X library is opened at run time, so programs that never ask need no display library.
struct XLib {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XQueryTree) queryTree = nullptr;
    decltype(&XFetchName) fetchName = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XGetTransientForHint) getTransientForHint = nullptr;
    decltype(&XSetTransientForHint) setTransientForHint = nullptr;
    bool ok = false;
    bool transients = false;
};

template <class F> bool resolve(void *handle, const char *name, F &out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

const XLib &xlib()
{
    static XLib lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void *h = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return;
        lib.ok = resolve(h, "XOpenDisplay", lib.openDisplay) && resolve(h, "XCloseDisplay", lib.closeDisplay) &&
                 resolve(h, "XQueryTree", lib.queryTree) && resolve(h, "XFetchName", lib.fetchName) &&
                 resolve(h, "XFree", lib.free) && resolve(h, "XInternAtom", lib.internAtom) &&
                 resolve(h, "XGetWindowProperty", lib.getWindowProperty) &&
                 resolve(h, "XSetErrorHandler", lib.setErrorHandler) && resolve(h, "XSync", lib.sync);
        lib.transients = lib.ok && resolve(h, "XGetTransientForHint", lib.getTransientForHint) &&
                         resolve(h, "XSetTransientForHint", lib.setTransientForHint);
    });
    return lib;
}

// Windows can go while they are read; such errors must not end the program.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

std::vector<Window> windowProperty(const XLib &x, Display *d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<Window> out;
    if (x.getWindowProperty(d, w, property, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32) {
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        out.assign(ids, ids + count);
    }
    if (data)
        x.free(data);
    return out;
}

bool titled(const XLib &x, Display *d, Window w, const std::string &title, Atom netName, Atom utf8)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (x.getWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8 && format == 8) {
        const bool same = std::string(reinterpret_cast<const char *>(data), count) == title;
        x.free(data);
        return same;
    }
    if (data)
        x.free(data);
    char *name = nullptr;
    if (x.fetchName(d, w, &name) && name) {
        const bool same = title == name;
        x.free(name);
        return same;
    }
    return false;
}

std::vector<Window> children(const XLib &x, Display *d, Window w)
{
    Window root = 0, parent = 0;
    Window *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (x.queryTree(d, w, &root, &parent, &list, &count) && list)
        out.assign(list, list + count);
    if (list)
        x.free(list);
    return out;
}

}  // namespace

bool topLevelWindowExists(const std::string &title)
{
    const char *display = std::getenv("DISPLAY");
    const XLib &x = xlib();
    if (!display || !*display || !x.ok)
        return false;
    Display *d = x.openDisplay(display);
    if (!d)
        return false;
    auto previous = x.setErrorHandler(ignoreError);
    const Window root = DefaultRootWindow(d);
    const Atom netName = x.internAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = x.internAtom(d, "UTF8_STRING", False);
    // With a window manager its client list names the top-level windows; without one they are the
    // root's children (a reparenting manager puts them one level lower, so look there too).
    std::vector<Window> candidates = windowProperty(x, d, root, x.internAtom(d, "_NET_CLIENT_LIST", False));
    if (candidates.empty()) {
        for (Window w : children(x, d, root)) {
            candidates.push_back(w);
            for (Window c : children(x, d, w))
                candidates.push_back(c);
        }
    }
    bool found = false;
    for (Window w : candidates) {
        if (titled(x, d, w, title, netName, utf8)) {
            found = true;
            break;
        }
    }
    x.sync(d, False);
    x.setErrorHandler(previous);
    x.closeDisplay(d);
    return found;
}

bool restateTransientOwner(unsigned long window)
{
    const char *display = std::getenv("DISPLAY");
    const XLib &x = xlib();
    if (!display || !*display || !x.transients || window == 0)
        return false;
    Display *d = x.openDisplay(display);
    if (!d)
        return false;
    auto previous = x.setErrorHandler(ignoreError);
    Window owner = 0;
    const bool has = x.getTransientForHint(d, Window(window), &owner) && owner != 0;
    if (has)
        x.setTransientForHint(d, Window(window), owner);
    x.sync(d, False);
    x.setErrorHandler(previous);
    x.closeDisplay(d);
    return has;
}

bool setTransientOwner(unsigned long window, unsigned long owner)
{
    const char *display = std::getenv("DISPLAY");
    const XLib &x = xlib();
    if (!display || !*display || !x.transients || window == 0 || owner == 0)
        return false;
    Display *d = x.openDisplay(display);
    if (!d)
        return false;
    auto previous = x.setErrorHandler(ignoreError);
    x.setTransientForHint(d, Window(window), Window(owner));
    x.sync(d, False);
    x.setErrorHandler(previous);
    x.closeDisplay(d);
    return true;
}

}  // namespace quillon::platform
