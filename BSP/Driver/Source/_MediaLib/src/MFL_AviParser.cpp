// The AVI engine's parser and index: the RIFF walk over the headers and the
// "idx1" index, the chunk reads of the player, the index walks of a seek and
// the preview. Everything a file says is checked before it is used: sizes
// against the buffers they are read into, rates before they divide, offsets
// in 64 bits before they become stream positions.

#include <stdlib.h>
#include <string.h>

#include "avi_engine.h"
#include "zebfat.h"

namespace {

// Four-character codes are compared as the little-endian words le32 yields, so a tag read from the
// file and a constant here match without any string comparison.
constexpr UINT32 kRIFF = avi_fourcc("RIFF"), kAVI = avi_fourcc("AVI "), kLIST = avi_fourcc("LIST");
constexpr UINT32 kHdrl = avi_fourcc("hdrl"), kAvih = avi_fourcc("avih"), kStrl = avi_fourcc("strl");
constexpr UINT32 kStrh = avi_fourcc("strh"), kStrf = avi_fourcc("strf"), kMovi = avi_fourcc("movi");
constexpr UINT32 kIdx1 = avi_fourcc("idx1"), kAuds = avi_fourcc("auds"), kVids = avi_fourcc("vids");
constexpr UINT32 kMjpg = avi_fourcc("MJPG"), kMjpgLower = avi_fourcc("mjpg");

constexpr UINT16 kWaveFormatPcm = 1;
constexpr UINT16 kWaveFormatImaAdpcm = 0x11;
constexpr UINT16 kWaveFormatMp3 = 0x55;
constexpr UINT32 kMainHeaderSize = 56;
constexpr UINT32 kStreamHeaderMin = 48;  // up to the frame rectangle
// Stream positions are passed to mfl_seek_stream as a signed INT, so nothing beyond 2^31 - 1 can
// be addressed; sums are made in UINT64 and compared with this before they are narrowed.
constexpr UINT64 kMaxPosition = 0x7FFFFFFF;
constexpr UINT32 kIndexBlock = 64;  // entries read at once

// Index entry kinds: the two characters after the stream number.
enum class Kind { Audio, Video, Skip, Other };

// The first character takes the low byte, as le16 reads it from the file: 'w' and 'b' give 0x6277.
constexpr UINT16 two_chars(char a, char b) { return (UINT16)((UINT8)a | (UINT8)b << 8); }

// Video chunks are read to AVI_VID_CHUNK_OFFSET bytes past the start, through _pucVidChunkBuff;
// the gap in front is where ParsingJPEG may write a header for a frame prepared in place.
alignas(32) UINT8 s_aucVidChunkBuff[AVI_VID_CHUNK_BUFF_SIZE];

// AVI 2.0 mode: index offsets count from the file start.
BOOL _bIsAVI2_0;

UINT32 le32(const UINT8* p) { return (UINT32)p[0] | (UINT32)p[1] << 8 | (UINT32)p[2] << 16 | (UINT32)p[3] << 24; }
UINT16 le16(const UINT8* p) { return (UINT16)(p[0] | p[1] << 8); }

// Reads up to n bytes at pos; the count read (0 when nothing could be read).
UINT32 read_at(STREAM_T* s, UINT64 pos, UINT8* buf, UINT32 n) {
  // Each read seeks to an absolute position first, so callers may share a stream without restoring
  // its position.
  if (pos > kMaxPosition || mfl_seek_stream(s, (INT)pos, 0) < 0) return 0;
  UINT32 got = 0;
  // The raw read may return less than asked, so it is repeated until n bytes are in or it reports
  // end or error; bytes already read still count.
  while (got < n) {
    INT r = mfl_read_stream_raw(s, buf + got, (INT)(n - got), FALSE);
    if (r <= 0) break;
    got += (UINT32)r;
  }
  return got;
}

bool read_exact(STREAM_T* s, UINT64 pos, UINT8* buf, UINT32 n) { return read_at(s, pos, buf, n) == n; }

// Where the chunk after the one at pos starts: chunks are padded to even
// sizes.
UINT64 chunk_end(UINT64 pos, UINT32 size) { return pos + 8 + size + (size & 1); }

// An entry such as "01wb" splits into the stream number "01" and the type "wb". The number is
// ignored for sound and pictures, so entries of different streams of one kind are treated as one
// sequence.
Kind kind_of(const IDX1_T& e) {
  if (e.usSType == two_chars('w', 'b')) return Kind::Audio;
  if (e.usSType == two_chars('d', 'c') || e.usSType == two_chars('d', 'b')) return Kind::Video;
  if (e.usSType == two_chars('x', 'x') || e.usSId == two_chars('7', 'F')) return Kind::Skip;
  return Kind::Other;
}

IDX1_T entry_from(const UINT8* p) {
  return IDX1_T{le16(p), le16(p + 2), le32(p + 4), le32(p + 8), le32(p + 12)};
}

// Leaves *e untouched when the entry cannot be read whole.
bool read_entry(STREAM_T* s, UINT32 pos, IDX1_T* e) {
  UINT8 raw[AVI_IDX_ENTRY_SIZE];
  if (!read_exact(s, pos, raw, sizeof raw)) return false;
  *e = entry_from(raw);
  return true;
}

// Walks the index entries from 'from' to the end in blocks, calling
// visit(entry, position) until it returns false; false when a read failed.
template <typename Visit>
bool walk_index(const AVI_T* avi, STREAM_T* s, UINT32 from, Visit visit) {
  UINT8 block[kIndexBlock * AVI_IDX_ENTRY_SIZE];
  // A tail shorter than one entry is ignored. The addition cannot wrap, since parse_idx1 caps
  // uIndx1End at kMaxPosition.
  for (UINT32 at = from; at + AVI_IDX_ENTRY_SIZE <= avi->uIndx1End;) {
    UINT32 entries = (avi->uIndx1End - at) / AVI_IDX_ENTRY_SIZE;
    if (entries > kIndexBlock) entries = kIndexBlock;
    // Division drops an entry cut off by the end of the file; the whole ones before it are still
    // visited, and only then is the failure reported.
    UINT32 whole = read_at(s, at, block, entries * AVI_IDX_ENTRY_SIZE) / AVI_IDX_ENTRY_SIZE;
    for (UINT32 i = 0; i < whole; ++i, at += AVI_IDX_ENTRY_SIZE)
      if (!visit(entry_from(block + i * AVI_IDX_ENTRY_SIZE), at)) return true;
    if (whole < entries) return false;  // the file ends inside the index
  }
  return true;
}

// Hundredths of a second of 'length' units of scale / rate seconds.
UINT32 length_in_hundredths(const STRL_T& h) {
  // The 64-bit product comes before the division to keep the fraction: scale 1, rate 25 and length
  // 250 give 25000 / 25 = 1000, ten seconds. The rate is not zero here because parse_strl rejects
  // such a header first.
  UINT64 t = (UINT64)h.uScale * h.uLength * 100 / h.uRate;
  return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : (UINT32)t;
}

// The offsets count from the chunk's own id and size, which p includes. A 48-byte header fills 56
// bytes with them, and the zeroed rest makes its absent frame rectangle read as 0.
void decode_strh(const UINT8* p, UINT32 bytes, STRL_T* h) {
  UINT8 raw[64] = {};
  memcpy(raw, p, bytes < sizeof raw ? bytes : sizeof raw);
  *h = STRL_T{le32(raw),      le32(raw + 4),  le32(raw + 8),  le32(raw + 12), le32(raw + 16), le16(raw + 20),
              le16(raw + 22), le32(raw + 24), le32(raw + 28), le32(raw + 32), le32(raw + 36), le32(raw + 40),
              le32(raw + 44), le32(raw + 48), le32(raw + 52), {le16(raw + 56), le16(raw + 58), le16(raw + 60), le16(raw + 62)}};
}

// The audio stream: its format decides whether the player can decode it.
void take_audio(MV_INFO_T* info, AVI_T* avi, const UINT8* strf) {
  // Needs avi->tAuStrl filled in beforehand, as the length at the end is computed from it.
  AU_STRF_T& f = avi->tAuStrf;
  f = AU_STRF_T{le32(strf),      le32(strf + 4),  le16(strf + 8),  le16(strf + 10), le32(strf + 12),
                le32(strf + 16), le16(strf + 20), le16(strf + 22), le16(strf + 24)};
  avi->uFlag |= AVI_FLAG_AUDIO;
  avi->uAuAvgBytesPerSec = f.uAvgBytesPerSec;
  bool playable_rate = f.uSamplesPerSec > 0 && f.uSamplesPerSec <= 0xFFFF;
  bool playable_channels = f.nChannels == 1 || f.nChannels == 2;
  // Cleared first so that only the PCM and ADPCM branches can turn it on; MP3 is named in the info
  // but stays undecodable, and the player then runs on a silent clock.
  _bCanDecodeAudio = FALSE;
  if (f.nFormatTag == kWaveFormatPcm) {
    info->eAuCodecType = MFL_CODEC_PCM;
    _bCanDecodeAudio = playable_rate && playable_channels && f.nBitsPerSample == 16;
  } else if (f.nFormatTag == kWaveFormatImaAdpcm) {
    info->eAuCodecType = MFL_CODEC_ADPCM;
    _bCanDecodeAudio = playable_rate && playable_channels;
  } else {
    info->eAuCodecType = f.nFormatTag == kWaveFormatMp3 ? MFL_CODEC_MP3 : MFL_CODEC_UNKNOWN;
  }
  info->nAuPlayChnNum = f.nChannels;
  // A rate above 65535 is held at that value for the info; playable_rate has already ruled out
  // decoding it.
  info->eAuPlaySRate = (AU_SRATE_E)(f.uSamplesPerSec > 0xFFFF ? 0xFFFF : f.uSamplesPerSec);
  info->uAudioLength = length_in_hundredths(avi->tAuStrl);
}

UINT16 image_size(INT32 v) {
  // Negation is done unsigned, so even the most negative value is defined: -240 gives 240, and
  // -2^31 gives 2^31, which is then capped at 65535.
  UINT32 magnitude = v < 0 ? 0u - (UINT32)v : (UINT32)v;  // a negative height is a top-down picture
  return (UINT16)(magnitude > 0xFFFF ? 0xFFFF : magnitude);
}

// Needs avi->tVidStrl filled in beforehand: codec, rate and length come from the stream header,
// and only the picture size from the format.
void take_video(MV_INFO_T* info, AVI_T* avi, const UINT8* strf) {
  VID_STRF_T& f = avi->tVidStrf;
  f = VID_STRF_T{le32(strf),      le32(strf + 4),  le32(strf + 8),  (INT32)le32(strf + 12), (INT32)le32(strf + 16),
                 le16(strf + 20), le16(strf + 22), le32(strf + 24), le32(strf + 28),        (INT32)le32(strf + 32),
                 (INT32)le32(strf + 36), le32(strf + 40), le32(strf + 44)};
  const STRL_T& h = avi->tVidStrl;
  avi->uFlag |= AVI_FLAG_VIDEO;
  // Only these two spellings of the handler select JPEG; whatever else the file names is handed on
  // as MPEG4, and the application's vid_init_decode has the last word.
  info->eVidCodecType = h.uStrHandler == kMjpg || h.uStrHandler == kMjpgLower ? MFL_CODEC_JPEG : MFL_CODEC_MPEG4;
  info->usImageWidth = image_size(f.biWidth);
  info->usImageHeight = image_size(f.biHeight);
  // Rate 30000 with scale 1001 gives 29 frames a second. Rate 1 with scale 5 takes the other
  // branch and gives -5 in unsigned form. Neither branch can give 0 once rate and scale are
  // nonzero.
  if (h.uScale <= h.uRate) {
    info->uVideoFrameRate = h.uRate / h.uScale;
  } else {
    UINT32 slow = h.uScale / h.uRate;  // seconds a frame, as a negative rate
    info->uVideoFrameRate = 0u - slow;
  }
  info->uVideoLength = length_in_hundredths(h);
}

// One "strl" list: its stream header, then the format right after it.
INT parse_strl(MV_INFO_T* info, AVI_T* avi, STREAM_T* in, UINT64 pos, UINT32 size) {
  UINT64 end = pos + 8 + size;
  UINT8 strh[64];
  // Skips the list's id, size and type, 12 bytes, to reach its first chunk.
  UINT64 at = pos + 12;
  if (read_at(in, at, strh, 8) != 8 || le32(strh) != kStrh || le32(strh + 4) < kStreamHeaderMin) return MFL_ERR_NOT_AVI;
  UINT32 strh_size = le32(strh + 4);
  // Reads the 8-byte chunk header and as much of the stream header as the buffer holds; a longer
  // one is cut at 64 bytes, yet the full size is still used to find the next chunk.
  UINT32 want = strh_size + 8 < sizeof strh ? strh_size + 8 : (UINT32)sizeof strh;
  if (chunk_end(at, strh_size) > end || !read_exact(in, at, strh, want)) return MFL_ERR_NOT_AVI;
  STRL_T header;
  decode_strh(strh, want, &header);
  if (header.uStrType != kAuds && header.uStrType != kVids) return MFL_ERR_NOT_AVI;
  // Both are divisors later, in the lengths, the frame rate and the clock, so a zero in either
  // refuses the file here.
  if (header.uRate == 0 || header.uScale == 0) return MFL_ERR_NOT_AVI;

  at = chunk_end(at, strh_size);
  UINT8 strf[48] = {};
  // A short read near the end of the file is allowed: the buffer starts zeroed, so fields that
  // were not read count as 0.
  UINT32 got = read_at(in, at, strf, sizeof strf);
  if (got < 8 || le32(strf) != kStrf || at + 8 + le32(strf + 4) > end) return MFL_ERR_NOT_AVI;
  UINT32 strf_size = le32(strf + 4);
  // A 16-byte format with 48 bytes read clears bytes 24 to 47, so the optional fields after it
  // read as 0.
  if (strf_size + 8 < got) memset(strf + 8 + strf_size, 0, got - 8 - strf_size);  // not the next chunk's bytes
  if (header.uStrType == kAuds) {
    // Sixteen bytes reach up to and including the bits per sample, the last field the choice of
    // decoder depends on.
    if (strf_size < 16) return MFL_ERR_NOT_AVI;
    avi->tAuStrl = header;
    take_audio(info, avi, strf);
  } else {
    // Sixteen bytes cover the width and height, the only format fields take_video derives anything
    // from.
    if (strf_size < 16) return MFL_ERR_NOT_AVI;
    avi->tVidStrl = header;
    take_video(info, avi, strf);
  }
  return 0;
}

// The "hdrl" list: the main header, then every "strl" list that follows.
INT parse_hdrl(MV_INFO_T* info, AVI_T* avi, STREAM_T* in, UINT64 pos, UINT32 size) {
  UINT64 end = pos + 8 + size;
  UINT64 at = pos + 12;
  UINT8 raw[64];
  if (!read_exact(in, at, raw, sizeof raw) || le32(raw) != kAvih || le32(raw + 4) < kMainHeaderSize) return MFL_ERR_NOT_AVI;
  UINT32 v[16];
  for (int i = 0; i < 16; ++i) v[i] = le32(raw + 4 * i);
  avi->tAviHdr = HDRL_T{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]};
  // For a list at 12 the main header is at 24, and with a size of 56 the first stream list is
  // looked for at 24 + 8 + 56 = 88.
  at = chunk_end(at, avi->tAviHdr.uAviHdrSize);
  UINT8 h[12];
  // The walk stops without error at the first thing that is not a "strl" list, so stream lists
  // after another kind of chunk are not seen.
  while (at + 12 <= end && read_exact(in, at, h, sizeof h) && le32(h) == kLIST && le32(h + 8) == kStrl) {
    UINT32 list_size = le32(h + 4);
    // One byte of slack allows for the last list's padding byte when the outer size does not count
    // it.
    if (chunk_end(at, list_size) > end + 1) return MFL_ERR_NOT_AVI;
    INT ret = parse_strl(info, avi, in, at, list_size);
    if (ret < 0) return ret;
    at = chunk_end(at, list_size);
  }
  return 0;
}

// The "idx1" index: the first entry of each kind, their counts and sizes.
INT parse_idx1(MV_INFO_T* info, AVI_T* avi, STREAM_T* in, UINT64 base, UINT32 size) {
  // Uses the movie base and both stream headers, so those must come earlier in the file than the
  // index.
  avi->uFlag |= AVI_FLAG_INDEX;
  avi->uIndx1Base = (UINT32)base;
  UINT64 end = base + size;
  avi->uIndx1End = (UINT32)(end > kMaxPosition ? kMaxPosition : end);
  bool audio = false, video = false;
  UINT64 audio_bytes = 0, video_bytes = 0;
  // The result is ignored on purpose of the counts: a truncated index keeps what was gathered
  // before the cut, and the check after the walk decides whether that is enough.
  walk_index(avi, in, avi->uIndx1Base, [&](const IDX1_T& e, UINT32 at) {
    switch (kind_of(e)) {
      case Kind::Audio:
        // The start position stays fixed for a return to the beginning, while the next position
        // moves as the player takes chunks.
        if (!audio) avi->uAuStartIdxPos = avi->uAuNextIdxPos = at;
        audio = true;
        audio_bytes += e.uSize;
        return true;
      case Kind::Video:
        if (!video) {
          avi->uVidStartIdxPos = avi->uVidNextIdxPos = at;
          // Adding 8 passes the chunk's id and size to its data. With the movie base at 2056, an
          // offset of 4 gives 2068; in AVI 2.0 mode the same chunk has offset 2060 and also gives
          // 2068.
          UINT64 first = (UINT64)e.uOffset + 8 + (_bIsAVI2_0 ? 0 : avi->uMoviBase);
          info->n1stVidFramePos = (INT)(first > kMaxPosition ? kMaxPosition : first);
          info->n1stVidFrameLen = (INT)e.uSize;
        }
        video = true;
        ++info->uVidTotalFrames;
        video_bytes += e.uSize;
        return true;
      case Kind::Skip:
        // Takes effect for entries after this one, so the first video position is right only if
        // the marker comes before it.
        _bIsAVI2_0 = TRUE;
        return true;
      default:
        // An entry of unknown kind ends the index here, as it does in playback and seeking, so the
        // frame total covers the same entries they can reach.
        return false;
    }
  });
  // Both kinds are required: a file with pictures but no sound entries is refused.
  if (!audio || !video) return MFL_ERR_NOT_AVI;
  info->uAuRecMediaLen = (UINT32)(audio_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : audio_bytes);
  info->uVidRecMediaLen = (UINT32)(video_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : video_bytes);
  const STRL_T& a = avi->tAuStrl;
  const STRL_T& v = avi->tVidStrl;
  info->uAuPlayBitRate = a.uLength ? (UINT32)(audio_bytes * 8 * a.uRate / a.uLength) : 0;
  info->uVidMP4AvgBitRate = v.uLength ? (UINT32)(video_bytes * 8 * v.uRate / v.uLength) : 0;
  return 0;
}

}  // namespace

UINT8* _pucVidChunkBuff = static_cast<UINT8*>(SYS_UNCACHED(s_aucVidChunkBuff));
// Allocated and freed by the player. While it is null, avi_get_next_chunk treats its room as 0 and
// refuses any audio chunk that is not empty.
UINT8* _pucAuChunkBuff;
UINT32 _uAuChunkBuffSize;
BOOL _bCanDecodeAudio;
// Set by the player once the application's decoder has reported a nonzero picture size, not by the
// parser.
BOOL _bCanDecodeVideo;

INT avi_file_parser(MV_CFG_T* ptMvCfg, AVI_T* ptAvi, STREAM_T* ptIn) {
  MV_INFO_T* info = ptMvCfg->data_info;
  // Must run before avi_open_cursors: it would wipe the cursor streams if they were already open.
  memset(ptAvi, 0, sizeof(*ptAvi));
  _bIsAVI2_0 = FALSE;
  _bCanDecodeAudio = FALSE;
  UINT8 riff[12];
  if (!read_exact(ptIn, 0, riff, sizeof riff) || le32(riff) != kRIFF || le32(riff + 8) != kAVI) return MFL_ERR_NOT_AVI;
  for (UINT64 pos = 12; pos <= kMaxPosition;) {
    UINT8 h[12] = {};
    // Eight bytes are enough for an id and size; a chunk cut there leaves the type 0 from the
    // zeroed buffer and matches no list.
    if (read_at(ptIn, pos, h, sizeof h) < 8) break;
    UINT32 id = le32(h), size = le32(h + 4), type = le32(h + 8);
    INT ret = 0;
    if (id == kLIST && type == kHdrl) {
      ret = parse_hdrl(info, ptAvi, ptIn, pos, size);
    } else if (id == kLIST && type == kMovi) {
      ptAvi->uFlag |= AVI_FLAG_MOVI;
      // Index offsets count from the "movi" type word, 8 bytes into the list. The list's content
      // is not walked; its size alone leads to the next chunk.
      ptAvi->uMoviBase = (UINT32)(pos + 8);
    } else if (id == kIdx1) {
      ret = parse_idx1(info, ptAvi, ptIn, pos + 8, size);
    }
    if (ret < 0) return ret;
    // Moves forward by at least 8 bytes even for a size of 0, so the walk always ends.
    pos = chunk_end(pos, size);
  }
  const UINT32 needed = AVI_FLAG_INDEX | AVI_FLAG_VIDEO | AVI_FLAG_AUDIO;
  if ((ptAvi->uFlag & needed) != needed || !(ptAvi->uFlag & AVI_FLAG_MOVI)) return MFL_ERR_NOT_AVI;
  // The player divides by the sample rate and channel count, so zeros must not get through.
  if (info->uVideoFrameRate == 0 || info->eAuPlaySRate == 0 || info->nAuPlayChnNum == 0) return MFL_ERR_NOT_AVI;
  info->uMovieLength = info->uAudioLength > info->uVideoLength ? info->uAudioLength : info->uVideoLength;
  return 0;
}

// Sound and pictures each get their own stream for index reads, apart from the one that reads
// chunk data. If either fails to open, both are closed again.
INT avi_open_cursors(MV_CFG_T* ptMvCfg, AVI_T* ptAvi) {
  INT ret = mfl_open_input(ptMvCfg, &ptAvi->tStrmIdx1Au);
  if (ret >= 0) ret = mfl_open_input(ptMvCfg, &ptAvi->tStrmIdx1Vid);
  if (ret < 0) avi_close_cursors(ptAvi);
  return ret;
}

VOID avi_close_cursors(AVI_T* ptAvi) {
  mfl_close_stream(&ptAvi->tStrmIdx1Au);
  mfl_close_stream(&ptAvi->tStrmIdx1Vid);
}

// Returns the chunk the next position points to, then moves that position to the following entry
// of the same kind. With bDropIt the data is not read but *puSize is still set, which lets the
// player skip late frames cheaply.
INT avi_get_next_chunk(AVI_T* ptAvi, BOOL bIsAudio, STREAM_T* ptIn, UINT32* puSize, BOOL bDropIt) {
  const UINT32 present = bIsAudio ? AVI_FLAG_AUDIO : AVI_FLAG_VIDEO;
  const UINT32 ended = bIsAudio ? AVI_FLAG_AUDIO_END : AVI_FLAG_VIDEO_END;
  // An end mark stays until avi_set_position clears it, so repeated calls after the end cost no
  // file access.
  if (!(ptAvi->uFlag & present) || (ptAvi->uFlag & ended)) return -1;
  STREAM_T* cursor = bIsAudio ? &ptAvi->tStrmIdx1Au : &ptAvi->tStrmIdx1Vid;
  UINT32* next = bIsAudio ? &ptAvi->uAuNextIdxPos : &ptAvi->uVidNextIdxPos;
  IDX1_T e;
  if (!read_entry(cursor, *next, &e)) {
    ptAvi->uFlag |= ended;
    return -1;
  }
  // A chunk larger than the room of its buffer ends its kind unread.
  UINT32 room = bIsAudio ? (_pucAuChunkBuff != nullptr ? _uAuChunkBuffSize : 0) : AVI_VID_CHUNK_MAX;
  if (e.uSize > room) {
    ptAvi->uFlag |= ended;
    return -1;
  }
  if (!bDropIt) {
    UINT64 at = (UINT64)e.uOffset + 8 + (_bIsAVI2_0 ? 0 : ptAvi->uMoviBase);
    UINT8* dest = bIsAudio ? _pucAuChunkBuff : _pucVidChunkBuff + AVI_VID_CHUNK_OFFSET;
    if (!read_exact(ptIn, at, dest, e.uSize)) {
      ptAvi->uFlag |= ended;
      return -1;
    }
  }
  *puSize = e.uSize;
  // The next entry of this kind; one of no kind ends both.
  const Kind kind = bIsAudio ? Kind::Audio : Kind::Video;
  bool found = false;
  walk_index(ptAvi, cursor, *next + AVI_IDX_ENTRY_SIZE, [&](const IDX1_T& n, UINT32 at) {
    Kind k = kind_of(n);
    if (k == kind) {
      *next = at;
      found = true;
      return false;
    }
    if (k == Kind::Other) {
      // Marked as found because the end flags are already set; the chunk just read is still
      // delivered.
      ptAvi->uFlag |= AVI_FLAG_AUDIO_END | AVI_FLAG_VIDEO_END;
      found = true;
      return false;
    }
    return true;
  });
  // Reached when the index ran out or a read failed. This call still succeeds with the last chunk,
  // and the next one returns -1.
  if (!found) ptAvi->uFlag |= ended;
  return 0;
}

// The first entry of each kind with frame, time and byte count 0, so a seek to the beginning needs
// no index walk.
AVI_SEEK_T avi_start_position(const AVI_T* ptAvi) {
  return AVI_SEEK_T{0, 0, ptAvi->uVidStartIdxPos, ptAvi->uAuStartIdxPos, 0};
}

// On -1 the fields of *ptSeek may be partly filled, so the caller must not apply it. Nothing in
// ptAvi changes; avi_set_position does that once both searches succeed.
INT avi_find_seek_position(AVI_T* ptAvi, STREAM_T* ptIn, const MV_INFO_T* ptInfo, UINT32 uTarget, AVI_SEEK_T* ptSeek) {
  // The first key frame at or after the frame of the target time.
  const UINT64 frame_target = avi_frames_at(ptAvi, uTarget);
  UINT32 frames = 0;
  bool found = false, stopped = false;
  walk_index(ptAvi, ptIn, ptAvi->uIndx1Base, [&](const IDX1_T& e, UINT32 at) {
    Kind k = kind_of(e);
    if (k == Kind::Other) {
      stopped = true;
      return false;
    }
    if (k != Kind::Video) return true;
    // Frames before the target are counted whether key or not, because uFrame is the frame's
    // number in the whole sequence. With a target of 50 and key frames at 45 and 60, it lands on
    // 60.
    if (frames >= frame_target && (e.uFlag & AVI_IDX_KEY_FRAME)) {
      ptSeek->uFrame = frames;
      ptSeek->uVidIdxPos = at;
      found = true;
      return false;
    }
    ++frames;
    return true;
  });
  if (!found || stopped) return -1;
  ptSeek->uTime = avi_frame_time(ptAvi, ptSeek->uFrame);

  // The first audio chunk that starts at or after the key frame's time.
  const UINT64 byte_target =
      ptInfo->uAudioLength ? (UINT64)ptInfo->uAuRecMediaLen * ptSeek->uTime / ptInfo->uAudioLength : 0;
  // The target is a proportional share of the sound: 1000000 bytes over 1000 hundredths, with the
  // key frame at 250, give 250000. With chunks of 100000 bytes, the one starting at 300000 is
  // taken.
  UINT64 bytes = 0;
  found = false;
  walk_index(ptAvi, ptIn, ptAvi->uIndx1Base, [&](const IDX1_T& e, UINT32 at) {
    Kind k = kind_of(e);
    if (k == Kind::Other) {
      stopped = true;
      return false;
    }
    if (k != Kind::Audio) return true;
    if (bytes >= byte_target) {
      ptSeek->uAuIdxPos = at;
      ptSeek->uAuBytes = (UINT32)bytes;
      found = true;
      return false;
    }
    bytes += e.uSize;
    return true;
  });
  return found && !stopped ? 0 : -1;
}

VOID avi_set_position(AVI_T* ptAvi, const AVI_SEEK_T* ptSeek) {
  ptAvi->uVidNextIdxPos = ptSeek->uVidIdxPos;
  ptAvi->uAuNextIdxPos = ptSeek->uAuIdxPos;
  // Both kinds become readable again, even when the play had already reached the end of one.
  ptAvi->uFlag &= ~(AVI_FLAG_AUDIO_END | AVI_FLAG_VIDEO_END);
}

// In hundredths of a second, rounded down: frame 50 at 25 frames a second gives 200.
UINT32 avi_frame_time(const AVI_T* ptAvi, UINT32 uFrame) {
  const STRL_T& v = ptAvi->tVidStrl;
  if (v.uRate == 0) return 0;
  UINT64 t = (UINT64)uFrame * 100 * v.uScale / v.uRate;
  return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : (UINT32)t;
}

// Also rounds down, so it does not exactly undo avi_frame_time: at 30000 / 1001, frame 1 gives
// time 3, and time 3 gives frame 0.
UINT64 avi_frames_at(const AVI_T* ptAvi, UINT64 uTime) {
  const STRL_T& v = ptAvi->tVidStrl;
  if (v.uScale == 0) return 0;
  return uTime * v.uRate / ((UINT64)v.uScale * 100);
}

extern "C" {

// On success the movie and its input stay open, which is what lets mfl_getFilehandle return the
// handle afterwards; the parsed AVI_T itself is dropped.
INT mfl_avi_preview(MV_CFG_T* ptMvCfg, MV_INFO_T* ptMvInfo) {
  if (ptMvInfo == nullptr) return MFL_ERR_NULL_INFO;
  INT ret = mfl_common_init(ptMvCfg);
  if (ret < 0) return ret;
  // The caller's structure takes the place of the one held so far, so it must live as long as the
  // configuration uses it.
  free(ptMvCfg->data_info);
  // The parser counts frames upwards from what the structure holds, so it has to start at zero.
  memset(ptMvInfo, 0, sizeof(*ptMvInfo));
  ptMvCfg->data_info = ptMvInfo;
  MOVIE_T* movie = ptMvCfg->data_mv;
  ret = mfl_open_input(ptMvCfg, &movie->tInMediaStrm);
  if (ret >= 0) {
    AVI_T avi;
    ret = avi_file_parser(ptMvCfg, &avi, &movie->tInMediaStrm);
    if (ret >= 0) return ret;
  }
  // Nothing of a failed preview outlives it, its temporary files neither.
  mfl_destroy_movie(movie);
  // Cleared so that mfl_getFilehandle returns -1 after a failure instead of reaching into the
  // destroyed movie.
  ptMvCfg->data_mv = nullptr;
  return ret;
}

int mfl_getFilehandle(MV_CFG_T* ptMvCfg) {
  MOVIE_T* movie = ptMvCfg->data_mv;
  // Handles of 0 or less count as not open.
  if (movie == nullptr || movie->tInMediaStrm.hFile <= 0) return -1;
  return movie->tInMediaStrm.hFile;
}

}  // extern "C"
