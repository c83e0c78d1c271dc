#include "window_manager_atoms.h"

#include <dlfcn.h>

#include <initializer_list>

// libX11 is opened at run time, so the programs that use this need no X11 link of their own.
WindowManagerAtoms::WindowManagerAtoms() : x11(::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) {
    if (x11 == nullptr) return;

    const auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
    const auto intern = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(::dlsym(x11, "XInternAtom"));
    display = open != nullptr && intern != nullptr ? open(nullptr) : nullptr;
    created = display != nullptr;

    for (const auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                             "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        created = created && intern(display, name, 0) != 0;
}

WindowManagerAtoms::~WindowManagerAtoms() {
    if (display != nullptr) reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XCloseDisplay"))(display);

    if (x11 != nullptr) ::dlclose(x11);
}
