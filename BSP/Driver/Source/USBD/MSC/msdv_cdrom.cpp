// The emulated CD-ROM unit: its set-up, its readiness and the commands of an
// optical drive with their canned replies. Its blocks (2048 bytes) come from
// the application's callback and go through READ(10)/(12) of the disk
// commands. The command fields follow the SCSI layout (the TOC format and
// the mode page in byte 2, the starting feature in bytes 2-3).

#include <cstring>

#include "msdv_internal.h"

volatile UINT8 bIsDeviceReady = 0;
volatile UINT8 bFirstCMD = 0xFF;
PFN_MSDV_CDROM_CALLBACK pfnMSC_CDROM_CALLBACK;

namespace msdv {
namespace {

constexpr UINT8 kTocLba[20] = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x01, 0x2E};
constexpr UINT8 kTocMsf[20] = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                               0x02, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x06, 0x02};
constexpr UINT8 kSessionInfo[12] = {0x00, 0x0A, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr UINT8 kEventStatus[8] = {0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr UINT8 kDiscInformation[8] = {0x00, 0x20, 0x01, 0x01, 0x02, 0x02, 0x02, 0x80};
constexpr UINT8 kReportKey[8] = {0x00, 0x06, 0x00, 0x00, 0x64, 0xFE, 0x01, 0x00};
constexpr UINT8 kModePage1A[12] = {0x00, 0x12, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x0A, 0x00, 0x03};
constexpr UINT8 kModePage2A[40] = {0x00, 0x36, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x2E, 0x3F, 0x37, 0xF5, 0x73,
                                   0x29, 0x23, 0x1B, 0x90, 0x01, 0x00, 0x05, 0x8B, 0x1B, 0x90, 0x00, 0x00, 0x1B, 0x90,
                                   0x1B, 0x90, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x1B, 0x90, 0x00, 0x04};

// ---- GET CONFIGURATION ------------------------------------------------------------

constexpr UINT32 kFullListSize = 328;
constexpr UINT32 kCurrentListSize = 176;
constexpr UINT16 kCurrentProfile = 0x0009;

// The profiles of feature 0000, newest first; 0x0009 and 0x0008 current.
constexpr UINT16 kProfiles[13] = {0x002B, 0x001B, 0x001A, 0x0015, 0x0014, 0x0013, 0x0012,
                                  0x0011, 0x0010, 0x000A, 0x0009, 0x0008, 0x0002};

constexpr UINT8 kFull = 1, kCurrent = 2, kSingle = 4;  // the lists a feature is in

struct Feature {
  UINT16 code;
  UINT8 version;  // version, persistent and current bits
  UINT8 length;   // additional length
  UINT8 data[12];
  UINT8 lists;
};

constexpr Feature kFeatures[] = {
    {0x0001, 0x03, 4, {0x00, 0x00, 0x00, 0x02}, kFull | kCurrent},  // core: ATAPI
    {0x0002, 0x03, 4, {0x02}, kFull | kCurrent},                    // morphing
    {0x0003, 0x03, 4, {0x29}, kFull | kCurrent},                    // removable medium: tray, eject, lock
    {0x0004, 0x04, 4, {}, kFull},                                   // write protect
    {0x0010, 0x01, 8, {0x00, 0x00, 0x08, 0x00, 0x00, 0x10, 0x01}, kFull | kCurrent},  // random readable
    {0x001D, 0x01, 0, {}, kFull | kCurrent},                                           // multi-read
    {0x001E, 0x05, 4, {0x03}, kFull | kCurrent | kSingle},                             // CD read
    {0x001F, 0x04, 4, {}, kFull | kSingle},                                            // DVD read
    {0x0020, 0x04, 12, {0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x01, 0x01}, kFull | kSingle},  // random writable
    {0x0021, 0x0D, 8, {0x3D, 0x01, 0x01, 0x01, 0x07}, kFull | kCurrent | kSingle},    // incremental streaming
    {0x0023, 0x00, 0, {}, kFull | kSingle},                                            // formattable
    {0x0024, 0x04, 4, {0x80}, kFull | kSingle},                                        // defect management
    {0x0026, 0x00, 0, {}, kFull | kSingle},                                            // restricted overwrite
    {0x0028, 0x00, 4, {}, kFull},                                                      // MRW
    {0x002A, 0x00, 4, {0x01}, kFull | kSingle},                                        // DVD+RW
    {0x002B, 0x00, 4, {0x01}, kFull | kSingle},                                        // DVD+R
    {0x002C, 0x00, 4, {}, kFull},                                                      // rigid overwrite
    {0x002D, 0x09, 4, {0x46, 0x00, 0x3D, 0x01}, kFull | kCurrent | kSingle},          // track at once
    {0x002E, 0x05, 4, {0x66, 0x00, 0x24, 0x00}, kFull | kCurrent | kSingle},          // session at once
    {0x002F, 0x08, 4, {0x4E}, kFull | kSingle},                                        // DVD-R write
    {0x0037, 0x00, 4, {}, kFull},                                                      // CD-RW write
    {0x003B, 0x00, 4, {0x01}, kFull | kSingle},                                        // DVD+R dual layer
    {0x0100, 0x03, 0, {}, kFull | kCurrent},                                           // power management
    {0x0101, 0x00, 4, {}, kFull},                                                      // S.M.A.R.T.
    {0x0105, 0x07, 4, {}, kCurrent},                                                   // time-out
    {0x0107, 0x0D, 4, {}, kCurrent},                                                   // real-time streaming
    {0x0108, 0x03, 12, {'0', '0', '0', '0', '0', '0', '0', 'K', '5', 'T', '4', '0'}, kCurrent},  // serial
};

UINT32 put_header(UINT8* out, UINT32 list_size) {
  put_be32(out, list_size - 4);
  put_be16(out + 4, 0);
  put_be16(out + 6, kCurrentProfile);
  return 8;
}

UINT32 put_feature(UINT8* out, const Feature& f) {
  put_be16(out, f.code);
  out[2] = f.version;
  out[3] = f.length;
  std::memcpy(out + 4, f.data, f.length);
  return 4u + f.length;
}

UINT32 put_profiles(UINT8* out) {
  put_be16(out, 0x0000);
  out[2] = 0x03;
  out[3] = sizeof kProfiles / sizeof kProfiles[0] * 4;
  UINT8* p = out + 4;
  for (UINT16 profile : kProfiles) {
    put_be16(p, profile);
    p[2] = profile == 0x0009 || profile == 0x0008 ? 1 : 0;
    p[3] = 0;
    p += 4;
  }
  return static_cast<UINT32>(p - out);
}

// The full (328 bytes) or current (176 bytes) feature list into 'out'.
UINT32 put_list(UINT8* out, UINT8 list) {
  const UINT32 size = list == kFull ? kFullListSize : kCurrentListSize;
  std::memset(out, 0, size);
  UINT32 n = put_header(out, size);
  n += put_profiles(out + n);
  for (const Feature& f : kFeatures)
    if (f.lists & list) n += put_feature(out + n, f);
  return size;
}

void get_configuration() {
  if (!bIsDeviceReady) {
    fail(kNotPresent);
    return refuse_rest();
  }
  const UINT8 request_type = g_cmd.cb[1] & 0x03;
  const UINT16 start = static_cast<UINT16>(be16(g_cmd.cb + 2));
  UINT8* out = cmd_buffer();
  if (request_type == 3) {
    fail(kInvalidField);
    return refuse_rest();
  }
  if (start != 0) {
    for (const Feature& f : kFeatures) {
      if (f.code != start || !(f.lists & kSingle)) continue;
      std::memset(out, 0, kFullListSize);
      const UINT32 n = put_header(out, kFullListSize);
      put_feature(out + n, f);
      return reply(out, kFullListSize, kFullListSize);
    }
    fail(kInvalidField);
    return refuse_rest();
  }
  const UINT32 size = put_list(out, request_type == 1 ? kCurrent : kFull);
  reply(out, size, size);
}

// ---- Other commands -----------------------------------------------------------------

void test_unit_ready() {
  if (bFirstCMD == 0x25) bIsDeviceReady = 1;
  if (!bIsDeviceReady) fail(kNotPresent);
  refuse_rest();
}

// READ TOC: byte 1 = 2 the MSF form; byte 1 = 0 by the format (byte 2):
// 0 the TOC, 1 the session information.
void read_toc() {
  const UINT8 msf = g_cmd.cb[1], format = g_cmd.cb[2] & 0x0F;
  if (msf == 0x02) return reply(kTocMsf, sizeof kTocMsf, sizeof kTocMsf);
  if (msf == 0x00 && format == 0) return reply(kTocLba, sizeof kTocLba, sizeof kTocLba);
  if (msf == 0x00 && format == 1) return reply(kSessionInfo, sizeof kSessionInfo, sizeof kSessionInfo);
  fail(kInvalidField);
  refuse_rest();
}

// MODE SENSE(10): the page of byte 2, zeros to the host's length.
void mode_sense10() {
  UINT8 r[56] = {};
  UINT32 n = 0;
  switch (g_cmd.cb[2] & 0x3F) {
    case 0x1A:
      std::memcpy(r, kModePage1A, sizeof kModePage1A);
      n = 20;
      break;
    case 0x2A:
      std::memcpy(r, kModePage2A, sizeof kModePage2A);
      n = 56;
      break;
    default: fail(kInvalidField); break;
  }
  reply(r, n, 0xFFFFFFFF);
}

}  // namespace

bool cdrom_command() {
  switch (g_cmd.cb[0]) {
    case 0x00: test_unit_ready(); return true;
    case 0x43: read_toc(); return true;
    case 0x46: get_configuration(); return true;
    case 0x4A: reply(kEventStatus, sizeof kEventStatus, sizeof kEventStatus); return true;
    case 0x51: reply(kDiscInformation, sizeof kDiscInformation, sizeof kDiscInformation); return true;
    case 0xA4: reply(kReportKey, sizeof kReportKey, sizeof kReportKey); return true;
    case 0x5A: mode_sense10(); return true;
    default: return false;
  }
}

}  // namespace msdv

using namespace msdv;

INT msdvFlashInitCDROM(ndisk_t* pDisk, INT SDsector, PFN_MSDV_CDROM_CALLBACK pfnCallBack, INT CdromSizeInByte) {
  const INT result = msdvFlashInit(pDisk, SDsector);
  if (pfnCallBack == nullptr) return -1;
  pfnMSC_CDROM_CALLBACK = pfnCallBack;
  msdvInfo.F_CDROM_LUN = 3;
  msdvInfo.Mass_LUN = 4;
  msdvInfo.gTotalSectors_CDROM = CdromSizeInByte > 0 ? static_cast<UINT32>(CdromSizeInByte) / kCdBlock : 0;
  return result;
}
