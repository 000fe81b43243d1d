#pragma once
// A window installer driven as a user would drive it, for whole-process
// tests: a virtual X server (Xvfb) of the test's own, and keys typed into it
// through the XTest extension. libX11 and libXtst are loaded at run time
// (they come with any X installation, their development headers need not);
// a test skips when Xvfb or they are missing.

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/ScratchFolder.h"

namespace testsupport {

// The few Xlib and XTest calls the test needs, resolved from the system's
// libraries. Their types are the X11 protocol's: XIDs and atoms are
// unsigned long, Bool is int.
class XKeyboard {
public:
    explicit XKeyboard(const std::string& display)
    {
        m_x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (m_x11 == nullptr || m_xtst == nullptr)
            return;
        Resolve(m_x11, "XOpenDisplay", m_open);
        Resolve(m_x11, "XCloseDisplay", m_close);
        Resolve(m_x11, "XKeysymToKeycode", m_keycode);
        Resolve(m_x11, "XFlush", m_flush);
        Resolve(m_x11, "XDefaultRootWindow", m_root);
        Resolve(m_x11, "XQueryTree", m_queryTree);
        Resolve(m_x11, "XInternAtom", m_internAtom);
        Resolve(m_x11, "XGetWindowProperty", m_getProperty);
        Resolve(m_x11, "XFree", m_free);
        Resolve(m_xtst, "XTestFakeKeyEvent", m_fakeKey);
        if (m_open && m_close && m_keycode && m_flush && m_root && m_queryTree && m_internAtom && m_getProperty &&
            m_free && m_fakeKey)
            m_display = m_open(display.c_str());
    }

    ~XKeyboard()
    {
        if (m_display != nullptr)
            m_close(m_display);
        if (m_xtst != nullptr)
            ::dlclose(m_xtst);
        if (m_x11 != nullptr)
            ::dlclose(m_x11);
    }

    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool Ready() const { return m_display != nullptr; }

    // Presses and releases Return (or another key by its keysym).
    void PressReturn(unsigned long keysym = 0xFF0D)
    {
        const unsigned int code = m_keycode(m_display, keysym);
        m_fakeKey(m_display, code, 1, 0);
        m_fakeKey(m_display, code, 0, 0);
        m_flush(m_display);
    }

    // Whether a top-level window of this title (_NET_WM_NAME) exists.
    bool HasWindow(const std::string& title)
    {
        const unsigned long netWmName = m_internAtom(m_display, "_NET_WM_NAME", 0);
        unsigned long root = 0;
        unsigned long parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (m_queryTree(m_display, m_root(m_display), &root, &parent, &children, &count) == 0)
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            unsigned long type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (m_getProperty(m_display, children[i], netWmName, 0, 256, 0, 0, &type, &format, &items, &after, &data) ==
                    0 &&
                data != nullptr) {
                found = std::string(reinterpret_cast<const char*>(data), items) == title;
                m_free(data);
            }
        }
        if (children != nullptr)
            m_free(children);
        return found;
    }

private:
    template <typename F>
    static void Resolve(void* library, const char* name, F& function)
    {
        function = reinterpret_cast<F>(::dlsym(library, name));
    }

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    void* (*m_open)(const char*) = nullptr;
    int (*m_close)(void*) = nullptr;
    unsigned char (*m_keycode)(void*, unsigned long) = nullptr;
    int (*m_flush)(void*) = nullptr;
    unsigned long (*m_root)(void*) = nullptr;
    int (*m_queryTree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*) = nullptr;
    unsigned long (*m_internAtom)(void*, const char*, int) = nullptr;
    int (*m_getProperty)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                         unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*m_free)(void*) = nullptr;
    int (*m_fakeKey)(void*, unsigned int, int, unsigned long) = nullptr;
};

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A virtual X server that picks a free display itself and writes its number
// to fd 3.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& folder) : m_log(folder / "xvfb.log")
    {
        const std::optional<std::filesystem::path> xvfb = FindProgram("Xvfb");
        if (!xvfb)
            return;
        int displayPipe[2];
        if (::pipe(displayPipe) != 0)
            return;
        // Ended with SIGTERM, so it removes its lock files.
        m_server.emplace(
            StartChild({xvfb->string(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                       ChildSetup()
                           .Output(ChildStream::ToFile(m_log))
                           .Errors(ChildStream::SameAsOutput())
                           .EndGrace(std::chrono::seconds(10))
                           .HandOn(displayPipe[1], 3)));
        ::close(displayPipe[1]);
        std::string number;
        char ch = 0;
        while (::read(displayPipe[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(displayPipe[0]);
        if (!number.empty())
            m_display = ":" + number;
    }

    bool Installed() const { return m_server.has_value(); }
    // Empty when the server did not start.
    const std::string& Display() const { return m_display; }
    std::string Log() const { return ReadFile(m_log); }

private:
    std::filesystem::path m_log;
    std::optional<ChildProcess> m_server;
    std::string m_display;
};

} // namespace testsupport
