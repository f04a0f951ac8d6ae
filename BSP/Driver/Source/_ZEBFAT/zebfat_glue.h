// What the FAT library offers the storage glues of this package beyond its
// public calls (zebfat.h). The glues are built with the library; the header
// is not installed.
#pragma once

#include "zebfat.h"

extern "C" {

// The connected disk that a glue knows by its driver table and its own state
// (pvPrivate), or null. It allocates nothing, so a glue that takes its disk
// back can ask when memory has run out as well. Takes the library lock.
PDISK_T* fs_find_disk(const STORAGE_DRIVER_T* ptDriver, const VOID* pvPrivate);

}  // extern "C"
