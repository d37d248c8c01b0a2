/*
 * Loads libzip at run time on the first call and fills a table of its functions by name; the
 * result, or nullptr when the library or any listed function is missing, is kept for every later
 * call.
 */
#include "platform/ZipLibrary.h"

#include <dlfcn.h>

#ifndef LUMORA_LIBZIP_SONAME
#define LUMORA_LIBZIP_SONAME "libzip.so"
#endif

namespace plat {

const ZipLibrary* LoadZipLibrary() {
    // The static is initialised once, even with threads, so a failed load is never retried.
    static const ZipLibrary* const loaded = []() -> const ZipLibrary* {
        void* h = ::dlopen(LUMORA_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!h) return nullptr;
        static ZipLibrary lib;
        bool complete = true;
#define LUMORA_ZIP_LOAD(f)                                                       \
    lib.f = reinterpret_cast<decltype(&::f)>(::dlsym(h, #f));                   \
    complete = complete && lib.f != nullptr;
        LUMORA_ZIP_FUNCTIONS(LUMORA_ZIP_LOAD)
#undef LUMORA_ZIP_LOAD
        return complete ? &lib : nullptr;   // the library stays loaded for the program's life
    }();
    return loaded;
}

} // namespace plat
