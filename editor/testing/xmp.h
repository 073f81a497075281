// libxmp for the tests that compare our module readers with it: loaded at run time, so that only
// those tests depend on it and they skip where it is not installed. Header only.
#pragma once

#include <dlfcn.h>
#include <xmp.h>

namespace xmptest {

struct Xmp {
    void* lib = nullptr;
    xmp_context (*create)() = nullptr;
    void (*free_context)(xmp_context) = nullptr;
    int (*load)(xmp_context, const char*) = nullptr;
    void (*release)(xmp_context) = nullptr;
    void (*info)(xmp_context, xmp_module_info*) = nullptr;

    Xmp()
    {
        lib = dlopen("libxmp.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        create = reinterpret_cast<decltype(create)>(dlsym(lib, "xmp_create_context"));
        free_context = reinterpret_cast<decltype(free_context)>(dlsym(lib, "xmp_free_context"));
        load = reinterpret_cast<decltype(load)>(dlsym(lib, "xmp_load_module"));
        release = reinterpret_cast<decltype(release)>(dlsym(lib, "xmp_release_module"));
        info = reinterpret_cast<decltype(info)>(dlsym(lib, "xmp_get_module_info"));
    }
    bool ok() const { return lib && create && free_context && load && release && info; }
};

// The one loader of the test program.
inline Xmp& xmp()
{
    static Xmp x;
    return x;
}

}  // namespace xmptest
