// The AVI engine's records and what its parser (MFL_AviParser.cpp, every
// build) and its player (MFL_AviPlayer.cpp, chip and sim) share. The file
// records are read little-endian field by field, so their layout in memory
// does not matter.
#pragma once

#include "mfl_internal.h"

// A four-character code as the little-endian word it is in the file.
constexpr UINT32 avi_fourcc(const char (&text)[5]) {
  return (UINT32)(UINT8)text[0] | (UINT32)(UINT8)text[1] << 8 | (UINT32)(UINT8)text[2] << 16 |
         (UINT32)(UINT8)text[3] << 24;
}

// A chunk or list header with the list type.
struct FCC_T {
  UINT32 uFourCC;
  UINT32 uSize;
  UINT32 uType;
};

// The main header ("avih") with its chunk header.
struct HDRL_T {
  UINT32 uFourCC;
  UINT32 uAviHdrSize;
  UINT32 uMicroSecPerFrame;
  UINT32 uMaxBytesPerSec;
  UINT32 uPaddingGranularity;
  UINT32 uFlags;
  UINT32 uTotalFrames;
  UINT32 uInitialFrames;
  UINT32 uStreams;
  UINT32 uSuggestedBufferSize;
  UINT32 uWidth;
  UINT32 uHeight;
  UINT32 uScale;
  UINT32 uRate;
  UINT32 uStart;
  UINT32 uLength;
};

// A stream header ("strh") with its chunk header.
struct STRL_T {
  UINT32 uFourCC;
  UINT32 uStrHdrSize;
  UINT32 uStrType;
  UINT32 uStrHandler;
  UINT32 uFlags;
  UINT16 usPriority;
  UINT16 usLanguage;
  UINT32 uInitialFrames;
  UINT32 uScale;
  UINT32 uRate;
  UINT32 uStart;
  UINT32 uLength;
  UINT32 uSuggestedBufferSize;
  UINT32 uQuality;
  UINT32 uSampleSize;
  UINT16 rcFrame[4];  // left, top, right, bottom
};

// The wave format of an audio stream ("strf").
struct AU_STRF_T {
  UINT32 uFourCC;
  UINT32 uStrfSize;
  UINT16 nFormatTag;
  UINT16 nChannels;
  UINT32 uSamplesPerSec;
  UINT32 uAvgBytesPerSec;
  UINT16 nBlockAlign;
  UINT16 nBitsPerSample;
  UINT16 cbSize;
};

// The bitmap header of a video stream ("strf").
struct VID_STRF_T {
  UINT32 uFourCC;
  UINT32 uStrfSize;
  UINT32 biSize;
  INT32 biWidth;
  INT32 biHeight;
  UINT16 biPlanes;
  UINT16 biBitCount;
  UINT32 biCompression;
  UINT32 biSizeImage;
  INT32 biXPelsPerMeter;
  INT32 biYPelsPerMeter;
  UINT32 biClrUsed;
  UINT32 biClrImportant;
};

// One entry of the "idx1" index.
struct IDX1_T {
  UINT16 usSId;   // the chunk id's first two characters (stream number)
  UINT16 usSType; // its last two ("wb", "dc", "db")
  UINT32 uFlag;
  UINT32 uOffset;  // from the "movi" list type, or from the file start in AVI 2.0 mode
  UINT32 uSize;
};
constexpr UINT32 AVI_IDX_KEY_FRAME = 0x10;
constexpr UINT32 AVI_IDX_ENTRY_SIZE = 16;

// AVI_T uFlag bits.
constexpr UINT32 AVI_FLAG_MOVI = 0x02;
constexpr UINT32 AVI_FLAG_AUDIO = 0x04;
constexpr UINT32 AVI_FLAG_VIDEO = 0x08;
constexpr UINT32 AVI_FLAG_INDEX = 0x20;
constexpr UINT32 AVI_FLAG_AUDIO_END = 0x10000;
constexpr UINT32 AVI_FLAG_VIDEO_END = 0x20000;

// The engine's state, one per play or preview. File offsets are below 2 GiB
// (stream positions are INT).
struct AVI_T {
  UINT32 uFlag;
  HDRL_T tAviHdr;
  STRL_T tVidStrl;
  STRL_T tAuStrl;
  VID_STRF_T tVidStrf;
  AU_STRF_T tAuStrf;
  UINT32 uMoviBase;   // file offset of the "movi" list type
  UINT32 uIndx1Base;  // file offset of the first index entry
  UINT32 uIndx1End;   // and of the end of the index
  UINT32 uVidStartIdxPos;
  UINT32 uVidNextIdxPos;
  UINT32 uAuStartIdxPos;
  UINT32 uAuNextIdxPos;
  UINT32 uAuAvgBytesPerSec;
  STREAM_T tStrmIdx1Au;  // index cursors, one per kind, on the same input
  STREAM_T tStrmIdx1Vid;
};

// The video chunk buffer: chunks of up to 256 KiB, read 512 bytes into it,
// so a decoder may put headers in front of a frame (ParsingJPEG writes up to
// PARSING_JPEG_FRONT_BYTES there).
constexpr UINT32 AVI_VID_CHUNK_OFFSET = 512;
constexpr UINT32 AVI_VID_CHUNK_MAX = 0x40000;
constexpr UINT32 AVI_VID_CHUNK_BUFF_SIZE = AVI_VID_CHUNK_OFFSET + AVI_VID_CHUNK_MAX;

// Module state of the engine (the parser's file holds it).
extern UINT8* _pucVidChunkBuff;   // uncached alias of the video chunk buffer
extern UINT8* _pucAuChunkBuff;    // the audio chunk buffer of a play
extern UINT32 _uAuChunkBuffSize;  // and its size: larger audio chunks end the audio
extern BOOL _bCanDecodeAudio;
extern BOOL _bCanDecodeVideo;

// Parses the input's headers and index into the engine state and the movie
// information: 0 or MFL_ERR_NOT_AVI.
INT avi_file_parser(MV_CFG_T* ptMvCfg, AVI_T* ptAvi, STREAM_T* ptIn);

// Opens and closes the two index cursors on the configured input.
INT avi_open_cursors(MV_CFG_T* ptMvCfg, AVI_T* ptAvi);
VOID avi_close_cursors(AVI_T* ptAvi);

// Reads the next chunk of a kind into its buffer (or only steps over its
// index entry when dropping) and gives its size: 0, or -1 when the kind is
// absent or has ended (then, or on a bad entry or read, it ends here).
INT avi_get_next_chunk(AVI_T* ptAvi, BOOL bIsAudio, STREAM_T* ptIn, UINT32* puSize, BOOL bDropIt);

// Where a seek lands: a key frame and the first audio chunk at its time.
struct AVI_SEEK_T {
  UINT32 uFrame;     // 0-based frame number of the key frame
  UINT32 uTime;      // its time, 1/100 s
  UINT32 uVidIdxPos; // its index entry
  UINT32 uAuIdxPos;  // the audio chunk's index entry
  UINT32 uAuBytes;   // audio bytes before that chunk
};
// The first entries of both kinds (time 0).
AVI_SEEK_T avi_start_position(const AVI_T* ptAvi);
// Walks the index for the first key frame at or after uTarget (1/100 s):
// 0, or -1 when the index holds none (or an entry of another kind stops the
// walk).
INT avi_find_seek_position(AVI_T* ptAvi, STREAM_T* ptIn, const MV_INFO_T* ptInfo, UINT32 uTarget, AVI_SEEK_T* ptSeek);
// Puts both cursors at a position; both kinds run again.
VOID avi_set_position(AVI_T* ptAvi, const AVI_SEEK_T* ptSeek);

// The time of a frame and the frame due at a time, 1/100 s, from the video
// stream's rate.
UINT32 avi_frame_time(const AVI_T* ptAvi, UINT32 uFrame);
UINT64 avi_frames_at(const AVI_T* ptAvi, UINT64 uTime);
