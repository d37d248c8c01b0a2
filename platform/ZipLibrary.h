#pragma once
// libzip, loaded when a package is first read or written: it brings a cryptography library with
// it whose binding would otherwise be paid by every start of a program that may never open a
// package.
#include <zip.h>

namespace plat {

#define LUMORA_ZIP_FUNCTIONS(X)                                                                                     \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_fclose) X(zip_file_add) X(zip_fopen_index) \
    X(zip_fread) X(zip_get_num_entries) X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer)     \
    X(zip_source_buffer_create) X(zip_source_close) X(zip_source_free) X(zip_source_keep) X(zip_source_open)         \
    X(zip_source_read) X(zip_source_stat) X(zip_stat_index)

// The functions in use, under their own names.
struct ZipLibrary {
#define LUMORA_ZIP_MEMBER(f) decltype(&::f) f = nullptr;
    LUMORA_ZIP_FUNCTIONS(LUMORA_ZIP_MEMBER)
#undef LUMORA_ZIP_MEMBER
};

// The library, loaded on the first call; nullptr when it or one of its functions is missing.
const ZipLibrary* LoadZipLibrary();

} // namespace plat
