/*
 * Media library (prefix mfl): streams over memory blocks, FAT files and
 * application tables, big-endian and bit-level stream I/O, the movie records
 * with their temporary files, the control entry points and the audio output
 * on the sound processing unit.
 *
 * The application fills one MV_CFG_T and hands it to the player; the player
 * keeps its movie (MOVIE_T) and the movie information (MV_INFO_T) in the
 * configuration while it runs. Every call reports failure with one of the
 * negative codes below; stream operations never print.
 *
 * Memory-block addresses in MV_CFG_T are UINTPTR: 32 bits on the chip, as
 * wide as a pointer on a 64-bit host, so the record keeps the chip's layout
 * and host builds (the parser's fuzzing) can hand it real blocks.
 *
 * The enumerations whose width the records fix are typedefs of UINT8 or
 * UINT16 with constant values.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_MEDIALIB_H
#define K5T40_MEDIALIB_H

#include "SpuDrv.h"
#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Error codes (negative, on 0xFFFF0000) --------------------------------- */

#define MFL_ERR_NO_MEMORY ((INT)0xFFFF8000)           /* out of memory */
#define MFL_ERR_MP3_NOT_SUPPORTED ((INT)0xFFFF8006)   /* MP3 playback not supported */
#define MFL_ERR_NULL_INFO ((INT)0xFFFF8010)           /* null information record given to the preview */
#define MFL_ERR_FILE_STREAM ((INT)0xFFFF8024)         /* file stream read or seek failed */
#define MFL_ERR_STREAM_NOT_OPENED ((INT)0xFFFF8026)   /* stream not opened */
#define MFL_ERR_END_OF_STREAM ((INT)0xFFFF8028)       /* end of stream */
#define MFL_ERR_SEEK ((INT)0xFFFF802A)                /* seek target outside the stream, or the file seek failed */
#define MFL_ERR_NO_STREAM_TABLE ((INT)0xFFFF8030)     /* stream opened without an operations table */
#define MFL_ERR_MEMORY_BLOCK_FULL ((INT)0xFFFF8032)   /* write beyond the end of a fixed memory block */
#define MFL_ERR_END_OF_MEDIA ((INT)0xFFFF8062)        /* no more audio or video to play */
#define MFL_ERR_NOT_AVI ((INT)0xFFFF8080)             /* not a playable AVI file */
#define MFL_ERR_FRAME_NOT_DUE ((INT)0xFFFF8102)       /* next video frame not yet due */
#define MFL_ERR_DECODER_BUSY ((INT)0xFFFF8108)        /* video decoder still busy (tolerated) */
#define MFL_ERR_AUDIO_RING_FULL ((INT)0xFFFF810C)     /* no room in the audio ring for the next step */
#define MFL_ERR_MEDIA_NOT_SUPPORTED ((INT)0xFFFF81E2) /* media type not supported */

/* ---- Enumerations ---------------------------------------------------------- */

typedef UINT16 MEDIA_TYPE_E;
enum {
  MFL_MEDIA_MP4 = 0,
  MFL_MEDIA_3GP = 1,
  MFL_MEDIA_M4V = 2,
  MFL_MEDIA_AAC = 3,
  MFL_MEDIA_AMR = 4,
  MFL_MEDIA_MP3 = 5,
  MFL_MEDIA_ADPCM = 6,
  MFL_MEDIA_WAV = 7,
  MFL_MEDIA_MIDI = 8,
  MFL_MEDIA_AVI = 9,
  MFL_MEDIA_ASF = 10,
  MFL_MEDIA_WMV = 11,
  MFL_MEDIA_WMA = 12,
  MFL_MEDIA_SMAF = 13,
  MFL_MEDIA_M4A = 14,
  MFL_MEDIA_QZKTV = 15,
  MFL_MEDIA_UNKNOWN = 1000
};

typedef UINT8 STRM_TYPE_E;
enum { MFL_STRM_MEMORY = 0, MFL_STRM_FILE = 1, MFL_STRM_USER = 2 };

typedef UINT16 AU_CODEC_E;
enum {
  MFL_CODEC_PCM = 0,
  MFL_CODEC_AMRNB = 1,
  MFL_CODEC_AMRWB = 2,
  MFL_CODEC_AAC = 3,
  MFL_CODEC_AACP = 4,
  MFL_CODEC_EAACP = 5,
  MFL_CODEC_ADPCM = 6,
  MFL_CODEC_MP3 = 7,
  MFL_CODEC_UNKNOWN = 1000
};

typedef UINT8 VID_CODEC_E;
enum { MFL_CODEC_H263 = 0, MFL_CODEC_MPEG4 = 1, MFL_CODEC_H264 = 2, MFL_CODEC_JPEG = 3 };

/* Sample rates in Hz. */
typedef UINT16 AU_SRATE_E;
enum {
  MFL_SRATE_8000 = 8000,
  MFL_SRATE_11025 = 11025,
  MFL_SRATE_12000 = 12000,
  MFL_SRATE_16000 = 16000,
  MFL_SRATE_22050 = 22050,
  MFL_SRATE_24000 = 24000,
  MFL_SRATE_32000 = 32000,
  MFL_SRATE_44100 = 44100,
  MFL_SRATE_48000 = 48000
};

typedef enum {
  MFL_PLAY_AC97 = 0,
  MFL_PLAY_I2S = 1,
  MFL_PLAY_UDA1345TS = 2,
  MFL_PLAY_DAC = 4,
  MFL_PLAY_MA3 = 5,
  MFL_PLAY_MA5 = 6,
  MFL_PLAY_T4417 = 7,
  MFL_PLAY_WM8753 = 8,
  MFL_PLAY_WM8751 = 9,
  MFL_PLAY_WM8978 = 10,
  MFL_PLAY_MA5I = 11,
  MFL_PLAY_MA5SI = 12,
  MFL_PLAY_T44682 = 13,
  MFL_PLAY_AK4569 = 14,
  MFL_PLAY_TIAIC31 = 15,
  MFL_PLAY_WM8731 = 16
} AU_PLAY_DEV_E;

typedef enum {
  MFL_REC_AC97 = 0,
  MFL_REC_I2S = 1,
  MFL_REC_UDA1345TS = 2,
  MFL_REC_ADC = 3,
  MFL_REC_T4417 = 7,
  MFL_REC_WM8753 = 8,
  MFL_REC_WM8751 = 9,
  MFL_REC_WM8978 = 10,
  MFL_REC_AK4569 = 14,
  MFL_REC_TIAIC31 = 15,
  MFL_REC_WM8731 = 16
} AU_REC_DEV_E;

typedef enum {
  PLAY_CTRL_FF = 0,
  PLAY_CTRL_FB = 1,
  PLAY_CTRL_FS = 2,
  PLAY_CTRL_PAUSE = 3,
  PLAY_CTRL_RESUME = 4,
  PLAY_CTRL_STOP = 5,
  PLAY_CTRL_SPEED = 6
} PLAY_CTRL_E;

typedef enum { REC_CTRL_PAUSE = 0, REC_CTRL_RESUME = 1, REC_CTRL_STOP = 2 } REC_CTRL_E;

/* A pending control action of -1 means none. */
#define MFL_NO_ACTION (-1)

/* ---- Streams --------------------------------------------------------------- */

struct STREAM_T;

/* The operations of a stream back end, in slot order. The memory and file
   tables leave get_bsize null. */
typedef struct STRM_FUN_T {
  INT (*open)(struct STREAM_T *ptStream, CHAR *suFileName, CHAR *szAsciiName, UINT8 *pucMemBase, UINT32 ulMemLen,
              INT access);
  BOOL (*is_opened)(struct STREAM_T *ptStream);
  INT (*seek)(struct STREAM_T *ptStream, INT offset, INT whence); /* whence: 0 start, 1 current, 2 end */
  INT (*get_pos)(struct STREAM_T *ptStream);
  INT (*close)(struct STREAM_T *ptStream);
  INT (*read)(struct STREAM_T *ptStream, UINT8 *pucBuff, INT n, BOOL bIsSkip); /* bytes read (or skipped) */
  INT (*write)(struct STREAM_T *ptStream, UINT8 *pucBuff, INT n);
  INT (*peek)(struct STREAM_T *ptStream, UINT8 *pucBuff, INT n); /* position unchanged */
  INT (*get_bsize)(struct STREAM_T *ptStream);
} STRM_FUN_T;

typedef struct STREAM_T {
  STRM_TYPE_E eStrmType;
  UINT8 *pucMemBase;     /* memory block */
  UINT8 *pucMemEnd;      /* its end */
  UINT32 uMemValidSize;  /* bytes of valid data */
  UINT8 *pucMemPtr;      /* position */
  BOOL bIsRealocable;    /* the block belongs to the stream and may grow */
  UINT8 ucByte;          /* partial byte of the bit I/O */
  UINT8 ucBitRemainder;  /* its count of pending bits */
  INT hFile;             /* FAT file handle, 0 when none */
  STRM_FUN_T *ptStrmFun; /* operations table */
} STREAM_T;

/* Access values of open: 1 reads an existing stream; anything else writes. */
#define MFL_ACCESS_READ 1
#define MFL_ACCESS_WRITE 0

extern STRM_FUN_T _mfl_tMemStrmFun;
extern STRM_FUN_T _mfl_tFileStrmFun;

INT mfl_open_stream(STREAM_T *ptStream, STRM_FUN_T *ptStrmFun, CHAR *suFileName, CHAR *szAsciiName,
                    UINT8 *pucMemBase, UINT32 ulMemLen, INT access);
INT mfl_close_stream(STREAM_T *ptStream);
BOOL mfl_is_stream_opened(STREAM_T *ptStream);
INT mfl_seek_stream(STREAM_T *ptStream, INT offset, INT seek);
INT mfl_strm_pos(STREAM_T *ptStream);
INT mfl_read_stream_raw(STREAM_T *ptStream, UINT8 *pucBuff, INT nCount, BOOL bIsSkip);
INT mfl_peek_stream_raw(STREAM_T *ptStream, UINT8 *pucBuff, INT nCount);
INT mfl_write_stream_raw(STREAM_T *ptStream, UINT8 *pucBuff, INT nCount);

/* Big-endian values: a read returns the number of bytes read, or
   MFL_ERR_END_OF_STREAM when the stream ends before the value does; a write
   returns the write's result. */
INT mfl_read_stream_byte(STREAM_T *ptStream, UINT8 *pucValue);
INT mfl_read_stream16(STREAM_T *ptStream, UINT16 *pusValue);
INT mfl_read_stream24(STREAM_T *ptStream, UINT32 *puValue);
INT mfl_read_stream32(STREAM_T *ptStream, UINT32 *puValue);
INT mfl_write_stream_byte(STREAM_T *ptStream, UINT8 ucValue);
INT mfl_write_stream16(STREAM_T *ptStream, UINT16 usValue);
INT mfl_write_stream24(STREAM_T *ptStream, UINT32 uValue);
INT mfl_write_stream32(STREAM_T *ptStream, UINT32 uValue);

/* Bits, most significant first. A value of bitCnt (1..32) bits sits
   right-aligned and big-endian in 1, 2, 3 or 4 bytes of pucBuff. The read
   adds one to *readCnt for each byte it reads and returns its last byte
   read's result (0 when it read none); the writes and the alignments return 0
   or the first failing write's result. */
INT mfl_read_stream_bits(STREAM_T *ptStream, UINT8 *pucBuff, INT bitCnt, INT *readCnt);
INT mfl_write_stream_bits(STREAM_T *ptStream, UINT8 *pucBuff, INT bitCnt);
INT mfl_read_stream_force_byte_align(STREAM_T *ptStream);
INT mfl_write_stream_force_byte_align(STREAM_T *ptStream);

/* Copies nCount bytes from the position of one stream to the other. */
INT mfl_copy_stream(STREAM_T *tInStrm, STREAM_T *tOutStrm, INT nCount);

/* ---- Movie information ----------------------------------------------------- */

typedef struct {
  INT nLength;
  CHAR sTag[128];
  BOOL bIsUnicode;
} ID3_ENT_T;

typedef struct ID3_PIC_T {
  BOOL bHasPic;
  CHAR cType;
  ID3_ENT_T tTitle;
  INT nPicOffset;
  INT nPicSize;
  struct ID3_PIC_T *ptNextPic;
} ID3_PIC_T;

typedef struct {
  ID3_ENT_T tTitle;
  ID3_ENT_T tArtist;
  ID3_ENT_T tAlbum;
  ID3_ENT_T tComment;
  CHAR szYear[16];
  CHAR szTrack[16];
  CHAR szGenre[16];
  CHAR cVersion;
  ID3_PIC_T tPicture;
} ID3_TAG_T;

/* Times in hundredths of a second. Zeroed when a player starts; 1596 bytes
   on the chip. */
typedef struct MV_INFO_T {
  UINT32 uInputFileSize;
  UINT32 uMovieLength;
  UINT32 uPlayCurTimePos;
  UINT32 uCreationTime;
  UINT32 uModificationTime;
  AU_CODEC_E eAuCodecType;
  UINT32 uAudioLength;
  UINT8 nAuRecChnNum;
  AU_SRATE_E eAuRecSRate;
  UINT32 uAuRecBitRate;
  UINT32 uAuRecMediaLen;
  BOOL bIsVBR;
  INT nAuPlayChnNum;
  AU_SRATE_E eAuPlaySRate;
  UINT32 uAuPlayBitRate;
  UINT32 uAuTotalFrames;
  UINT32 uAuFramesPlayed;
  UINT32 uAuPlayMediaLen;
  UINT32 uAuMP4BuffSizeDB;
  UINT32 uAuMP4AvgBitRate;
  UINT32 uAuMP4MaxBitRate;
  VID_CODEC_E eVidCodecType;
  UINT32 uVideoLength;
  UINT32 uVideoFrameRate;
  BOOL bIsShortHeader;
  UINT16 usImageWidth;
  UINT16 usImageHeight;
  UINT32 uVidTotalFrames;
  UINT32 uVidFramesPlayed;
  UINT32 uVidFramesSkipped;
  UINT32 uVidPlayMediaLen;
  UINT32 uVidRecMediaLen;
  UINT32 uVidMP4BuffSizeDB;
  UINT32 uVidMP4AvgBitRate;
  UINT32 uVidMP4MaxBitRate;
  INT nMPEG4HeaderPos;
  INT nMPEG4HeaderLen;
  INT n1stVidFramePos;
  INT n1stVidFrameLen;
  INT nMediaClipProgress;
  INT nRecDataPerSec;
  INT nMP4RecMetaReserved;
  INT nMP4RecMetaSize;
  INT nMP4RecMediaSize;
  ID3_TAG_T tID3Tag;
  INT puVisualData[32];
  INT nLyricLenInFile;
  INT nLyricOffsetInFile;
  UINT32 uLyricCurTimeStamp;
  CHAR pcLyricCur[256];
  UINT32 uLyricNextTimeStamp;
  CHAR pcLyricNext[256];
  BOOL bIsEncrypted;
  INT nReserved1;
  INT nReserved2;
  INT nReserved3;
  INT nReserved4;
} MV_INFO_T;

/* ---- Movie and tracks ------------------------------------------------------ */

/* A track of a movie: its time values and four table streams with their
   cursors. */
typedef struct TRACK_T {
  UINT32 uTrackID;
  UINT32 uTimeScale;
  UINT32 uDuration;
  STREAM_T tStrmStsz;
  STREAM_T tStrmStts;
  STREAM_T tStrmStso;
  STREAM_T tStrmStss;
  INT nStszIdx;
  INT nSttsIdx;
  INT nStsoIdx;
  INT nStssIdx;
  struct TRACK_T *next;
} TRACK_T;

typedef struct {
  UINT16 wModeSet;
  UINT8 ucModeChangePeriod;
  UINT8 ucFramesPerSample;
} AMR_T;

typedef struct MOVIE_T {
  STREAM_T tInMediaStrm;
  STREAM_T tInMetaStrm;
  STREAM_T tOutMediaStrm;
  STREAM_T tOutMetaStrm;
  UINT32 uCreationTime;
  UINT32 uModificationTime;
  UINT32 uTimeScale;
  UINT32 uDuration;
  UINT8 nAuTrackCnt;
  UINT8 nVidTrackCnt;
  INT nAuFrameCnt;
  INT nVidFrameCnt;
  AMR_T tAmr;
  TRACK_T *ptAuTrack;
  TRACK_T *ptVidTrack;
  TRACK_T *ptMP4Track;
  TRACK_T *ptCurTrack;
  UINT32 uMP4MetaSize;
  UINT32 uUdtaPos;
  UINT32 uMP4MediaDataStart;
  UINT8 ucAudioProfile;
  UINT8 ucAudioLevel;
  UINT8 ucVideoProfile;
  UINT8 ucVideoLevel;
  BOOL bIsIac3gp;
  UINT8 pucIac3gpPsw[8];
} MOVIE_T;

/* What mfl_new_movie puts in a new movie's time fields. */
#define MFL_MOVIE_TIME 0xB8481BACu
#define MFL_MOVIE_TIME_SCALE 100u

/* ---- Player configuration --------------------------------------------------- */

struct MV_CFG_T;

typedef struct MV_CFG_T {
  /* Media */
  MEDIA_TYPE_E eInMediaType;
  MEDIA_TYPE_E eOutMediaType;
  STRM_TYPE_E eInStrmType;
  STRM_TYPE_E eOutStrmType;
  AU_CODEC_E eAuCodecType;
  VID_CODEC_E eVidCodecType;

  /* Inputs and outputs */
  STRM_FUN_T *ptStrmUserFun; /* the table of MFL_STRM_USER */
  CHAR *suInMediaFile;       /* UTF-16 */
  CHAR *szIMFAscii;
  CHAR *suInMetaFile;
  CHAR *szITFAscii;
  CHAR *suOutMediaFile;
  CHAR *szOMFAscii;
  CHAR *suOutMetaFile;
  CHAR *szOTFAscii;
  UINTPTR uInMediaMemAddr;
  UINT32 uInMediaMemSize;
  UINTPTR uInMetaMemAddr;
  UINT32 uInMetaMemSize;
  UINTPTR uOutMediaMemAddr;
  UINT32 uOutMediaMemSize;
  UINTPTR uOutMetaMemAddr;
  UINT32 uOutMetaMemSize;
  BOOL bUseTempFile;

  /* Playback */
  INT uStartPlaytimePos; /* 1/100 s */
  BOOL bStartAndPause;
  INT nClipStartTime;
  INT nClipEndTime;
  BOOL bDoClipVideo;
  BOOL bIsRecordAudio;
  INT nAuABRScanFrameCnt;
  INT nAudioPlayVolume; /* 0..63 */
  INT nAudioRecVolume;
  UINT8 nAuRecChnNum;
  BOOL bIsSbcMode;
  AU_PLAY_DEV_E eAudioPlayDevice;
  AU_REC_DEV_E eAudioRecDevice;

  /* Recording parameters */
  AU_SRATE_E eAuRecSRate;
  UINT32 uAuRecBitRate;
  UINT32 uAuBuffSizeDB;
  UINT32 uAuRecAvgBitRate;
  UINT32 uAuRecMaxBitRate;
  BOOL bIsRecordVideo;
  INT nMP4VidMaxSSize;
  INT nVidPlayFrate;
  INT nVidRecFrate;
  INT nVidRecIntraIntval;
  INT16 sVidRecWidth;
  INT16 sVidRecHeight;
  UINT32 uVidBuffSizeDB;
  UINT32 uVidRecAvgBitRate;
  UINT32 uVidRecMaxBitRate;

  /* Callbacks (any may be null unless the player says otherwise) */
  VOID (*ap_time)(struct MV_CFG_T *ptMvCfg);
  INT (*au_sbc_init)(struct MV_CFG_T *ptMvCfg);
  VOID (*au_sbc_reset_buff)(VOID);
  INT (*au_sbc_encode)(struct MV_CFG_T *ptMvCfg, UINT8 *pucPcm, INT nBytes);
  BOOL (*au_is_sbc_ready)(VOID);
  INT (*vid_init_decode)(VID_CODEC_E eCodec, UINT8 *pucBuff, UINT32 uSize, BOOL *pbIsShortHeader, UINT16 *pusWidth,
                         UINT16 *pusHeight);
  INT (*vid_init_encode)(struct MV_CFG_T *ptMvCfg);
  INT (*vid_enc_frame)(struct MV_CFG_T *ptMvCfg, UINT8 *pucBuff, UINT32 *puSize);
  VOID (*vid_rec_frame_done)(struct MV_CFG_T *ptMvCfg);
  INT (*vid_dec_frame)(VID_CODEC_E eCodec, BOOL bParam, UINT8 *pucBuff, UINT32 *puSize);
  INT (*vid_dec_state)(VOID);
  VOID (*au_on_start)(struct MV_CFG_T *ptMvCfg);
  VOID (*au_on_stop)(struct MV_CFG_T *ptMvCfg);
  VOID (*the_end)(struct MV_CFG_T *ptMvCfg);

  /* Library data */
  MOVIE_T *data_mv;
  MV_INFO_T *data_info;
  INT data_play_action;
  INT data_play_param;
  INT data_rec_action;
  INT data_rec_param;
  VOID *param1;
  VOID *param2;
  VOID *param3;
  VOID *param4;
} MV_CFG_T;

/* ---- Movie records and temporary files --------------------------------------- */

/* Temporary files live in this directory of drive C:. */
#define MFL_TEMP_DIR "C:\\mflx"

MOVIE_T *mfl_new_movie(VOID);
VOID mp4_free_track(TRACK_T *ptTrack);
VOID mfl_destroy_movie(MOVIE_T *ptMovie);
INT mfl_open_temp_file(BOOL bUseTempFile, STREAM_T *stream, CHAR *szFName, INT nId, INT nAccess);

/* ---- Control entry points (all return 0) ----------------------------------- */

INT mflGetMovieInfo(MV_CFG_T *ptMvCfg, MV_INFO_T **ptMvInfo);
INT mflPlayControl(MV_CFG_T *ptMvCfg, PLAY_CTRL_E ePlayCtrl, INT nParam);
INT mflRecControl(MV_CFG_T *ptMvCfg, REC_CTRL_E eRecCtrl, INT nParam);
INT mfl_common_init(MV_CFG_T *ptMvCfg);

/* MP3 is not supported: MFL_ERR_MP3_NOT_SUPPORTED. */
INT mfl_mp3_player(MV_CFG_T *ptMvCfg);

/* ---- Player entry (MFL_PlayerTop) and AVI engine (MFL_AviEngine) ---------- */

/* Plays the configured input (eInMediaType MFL_MEDIA_AVI; any other type is
   MFL_ERR_MEDIA_NOT_SUPPORTED) to its end: 0, or a negative code. The
   decoder callbacks vid_init_decode, vid_dec_frame and vid_dec_state are
   required. Builds for the chip and sim only. */
INT mflMediaPlayer(MV_CFG_T *ptMvCfg);
/* Plays the AVI movie whose input stream mflMediaPlayer opened. */
INT mfl_avi_player(MV_CFG_T *ptMvCfg);
/* Parses the configured input's headers and index into *ptMvInfo (zeroed
   first): 0, MFL_ERR_NULL_INFO, the open's result or MFL_ERR_NOT_AVI. On
   success the input stays open and the movie in data_mv lives on for the
   caller, who closes the input and frees the movie; on failure nothing is
   left (data_mv null). */
INT mfl_avi_preview(MV_CFG_T *ptMvCfg, MV_INFO_T *ptMvInfo);
/* The input stream's FAT handle, or -1 when there is no movie or no file. */
int mfl_getFilehandle(MV_CFG_T *ptMvCfg);

/* ---- Audio output (MFL_R77QC51Audio, on the sound processing unit) ----------- */

/* The decode buffer, where decoders put one frame of 16-bit PCM, and its
   size: deliveries of more are refused. */
extern UINT8 *_mfl_pucAuDecodeBuff;
#define MFL_AU_DECODE_BUFF_SIZE 0x4000
/* The largest ring: the part of the pool before the decode buffer. */
#define MFL_AU_MAX_RING_SIZE 0x10000

/* Output volume overrides of the two sides, -1 when none. */
extern INT _gAudioLeftVolume;
extern INT _gAudioRightVolume;

INT mfl_au_init_device(MV_CFG_T *ptMvCfg, BOOL bPlay, BOOL bRecord);
/* Starts the unit on the ring. Until the stop, channel 0's threshold and
   end-address events zero what the read head has played (SpuDrv_IntHandler
   is installed for IRQ_SPU and unmasked), so silence follows the last
   samples fed however long the feed stops. */
INT mfl_au_start_play(MV_CFG_T *ptMvCfg);
VOID mfl_au_stop_device(MV_CFG_T *ptMvCfg, BOOL bPlay, BOOL bPlayRemaining, BOOL bRecord);
INT mfl_au_post_processing(MV_CFG_T *ptMvCfg, UINT8 *pucOutBuff, INT nFrameSize, INT nSamples);
UINT32 mfl_au_play_buff_free_space(VOID);
UINT32 mfl_au_play_data_cnt(MV_CFG_T *ptMvCfg);
VOID mfl_au_set_play_cnt(UINT32 uCount);
UINT32 mfl_au_play_buff_size(VOID);
UINT32 mfl_au_play_space_to_end(VOID);
VOID mfl_au_clear_play_buff(MV_CFG_T *ptMvCfg);
VOID mflSetAudioPlayVolume(MV_CFG_T *ptMvCfg, INT volume);

/* Plain PCM playing for applications: a ring of play_io_buf_size bytes at
   audio_io_base whose halves the callback refills (it gets the half just
   played) on channel 0's threshold and end-address events. */
VOID audioSetPlayBuff(INT audio_io_base, UINT32 play_io_buf_size);
VOID audioStartPlay(PFN_SPUDRV_CB_FUNC *fnCallBack, UINT32 samplerate, UINT32 channels);
VOID audioStopPlay(VOID);

K5T40_EXTERN_C_END

#endif /* K5T40_MEDIALIB_H */
