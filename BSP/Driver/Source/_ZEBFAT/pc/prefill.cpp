// The pre-fill hook of the PC build. The disk-image maker's driver table
// carries, in its first slot, a routine that fills buffers (with random bytes
// when the image is to be scrambled); the format passes it every buffer
// whose unused bytes reach the disk.

#include "fat_internal.h"
#include "zebfat_pc.h"

extern "C" INT fsPrefillBuffer(PDISK_T* ptPDisk, INT nBytes, UINT8* pucBuff) {
  if (ptPDisk == nullptr || fsCheckDriverPointer(ptPDisk->ptDriver) == nullptr || ptPDisk->ptDriver->init == nullptr)
    return FAT_ERR_DISK_IO;
  // The slot holds the routine under the table's own type (stored through
  // FS_PREFILL_SLOT); its real type is restored before the call.
  auto* prefill = reinterpret_cast<FS_PREFILL_T*>(reinterpret_cast<void (*)(void)>(ptPDisk->ptDriver->init));
  return prefill(ptPDisk, nBytes, pucBuff);
}
