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

// Whether 'ptPDisk' is a record fsUnmountPhysicalDisk (called by the
// application, or by fsCloseFileSystem) took out of the disk list and left
// to its owner, neither connected again nor freed by the library since. The
// library remembers the last eight; one it no longer remembers counts as
// freed, so a glue that asks before freeing leaks rather than frees twice.
// Compares addresses only: any pointer may be asked about.
BOOL fs_disk_let_go(const PDISK_T* ptPDisk);
// Forgets a record that its owner frees.
void fs_forget_let_go_disk(const PDISK_T* ptPDisk);

}  // extern "C"
