// Movie records, temporary files and the control entry points: a new movie,
// the configuration's set-up, the posted controls, temporary files under
// names of their own that start empty and all go with the movie (a failed
// preview's too), and the unsupported MP3 entry.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "media_test_util.h"

namespace {

using media_test::file_content;
using media_test::file_exists;

class Movie : public media_test::MediaTest {};

TEST_F(Movie, CommonInitGivesAZeroedInfoBlockANewMovieAndNoPendingAction) {
  MV_CFG_T cfg{};
  cfg.data_play_action = PLAY_CTRL_STOP;
  ASSERT_EQ(mfl_common_init(&cfg), 0);
  ASSERT_NE(cfg.data_info, nullptr);
  ASSERT_NE(cfg.data_mv, nullptr);
  MV_INFO_T zero{};
  EXPECT_EQ(memcmp(cfg.data_info, &zero, sizeof(zero)), 0);
  EXPECT_EQ(cfg.data_mv->uCreationTime, 0xB8481BACu);
  EXPECT_EQ(cfg.data_mv->uModificationTime, 0xB8481BACu);
  EXPECT_EQ(cfg.data_mv->uTimeScale, 100u);
  EXPECT_EQ(cfg.data_mv->ptAuTrack, nullptr);
  EXPECT_EQ(cfg.data_play_action, MFL_NO_ACTION);
  EXPECT_EQ(cfg.data_rec_action, MFL_NO_ACTION);

  MV_INFO_T* info = nullptr;
  EXPECT_EQ(mflGetMovieInfo(&cfg, &info), 0);
  EXPECT_EQ(info, cfg.data_info);
  EXPECT_EQ(mflPlayControl(&cfg, PLAY_CTRL_FS, 42), 0);
  EXPECT_EQ(cfg.data_play_action, PLAY_CTRL_FS);
  EXPECT_EQ(cfg.data_play_param, 42);
  EXPECT_EQ(mflRecControl(&cfg, REC_CTRL_PAUSE, 7), 0);
  EXPECT_EQ(cfg.data_rec_action, REC_CTRL_PAUSE);
  EXPECT_EQ(cfg.data_rec_param, 7);
  EXPECT_EQ(mfl_mp3_player(&cfg), MFL_ERR_MP3_NOT_SUPPORTED);

  mfl_destroy_movie(cfg.data_mv);
  free(cfg.data_info);
}

// Writes 'text' to a fresh temporary file and closes it.
INT write_temp(const char* name, INT id, const std::string& text) {
  STREAM_T s{};
  INT ret = mfl_open_temp_file(TRUE, &s, const_cast<CHAR*>(name), id, MFL_ACCESS_WRITE);
  if (ret < 0) return ret;
  ret = mfl_write_stream_raw(&s, (UINT8*)text.data(), (INT)text.size());
  mfl_close_stream(&s);
  return ret;
}

TEST_F(Movie, TemporaryFilesHaveANameForEveryIdentifierAndStartEmpty) {
  ASSERT_EQ(write_temp("stsz", 1, "one"), 0);
  ASSERT_EQ(write_temp("stsz", 11, "eleven"), 0);
  ASSERT_EQ(write_temp("stsz", 12, "twelve"), 0);
  EXPECT_EQ(file_content("C:\\mflx\\stsz1"), "one");
  EXPECT_EQ(file_content("C:\\mflx\\stsz11"), "eleven");
  EXPECT_EQ(file_content("C:\\mflx\\stsz12"), "twelve");
  // A file of the same name left by a run cut short does not leak into a new one.
  ASSERT_EQ(write_temp("stsz", 11, "11"), 0);
  EXPECT_EQ(file_content("C:\\mflx\\stsz11"), "11");
  // Reading one back.
  STREAM_T s{};
  ASSERT_EQ(mfl_open_temp_file(TRUE, &s, const_cast<CHAR*>("stsz"), 12, MFL_ACCESS_READ), 0);
  UINT32 word = 0;
  EXPECT_EQ(mfl_read_stream32(&s, &word), 4);
  EXPECT_EQ(word, 0x7477656Cu);  // "twel"
  mfl_close_stream(&s);
  // Names that do not fit the 32-byte name, and negative identifiers.
  EXPECT_EQ(write_temp("a_name_that_is_too_long", 7, "x"), FAT_ERR_NAME_TOO_LONG);
  EXPECT_EQ(write_temp("stsz", -1, "x"), FAT_ERR_NO_FILE_NAME);
  EXPECT_EQ(mfl_open_temp_file(TRUE, &s, const_cast<CHAR*>("stsz"), 5, MFL_ACCESS_READ), FAT_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(s.ptStrmFun, nullptr);
}

TEST_F(Movie, WithoutTemporaryFilesAGrowableMemoryStreamIsRewoundForReading) {
  STREAM_T s{};
  ASSERT_EQ(mfl_open_temp_file(FALSE, &s, const_cast<CHAR*>("stts"), 0, MFL_ACCESS_WRITE), 0);
  EXPECT_EQ(s.eStrmType, MFL_STRM_MEMORY);
  EXPECT_TRUE(s.bIsRealocable);
  ASSERT_EQ(mfl_write_stream32(&s, 0xDEADBEEF), 0);
  ASSERT_EQ(mfl_open_temp_file(FALSE, &s, const_cast<CHAR*>("stts"), 0, MFL_ACCESS_READ), 0);
  UINT32 word = 0;
  EXPECT_EQ(mfl_read_stream32(&s, &word), 4);
  EXPECT_EQ(word, 0xDEADBEEFu);
  EXPECT_FALSE(file_exists("C:\\mflx\\stts0"));
  mfl_close_stream(&s);
}

// Opens a temporary file on a stream of the movie.
void open_temp(STREAM_T* s, const char* name, INT id) {
  ASSERT_EQ(mfl_open_temp_file(TRUE, s, const_cast<CHAR*>(name), id, MFL_ACCESS_WRITE), 0);
  ASSERT_EQ(mfl_write_stream_byte(s, 0x55), 0);
}

// How many files can be opened now.
int free_slots() {
  std::vector<INT> handles;
  for (int i = 0; i < 20; ++i) {
    INT h = fsOpenFile(zt::Wide("C:\\probe" + std::to_string(i)), nullptr, FS_OPEN_CREATE);
    if (h < 0) break;
    handles.push_back(h);
  }
  for (INT h : handles) fsCloseFile(h);
  for (size_t i = 0; i < handles.size(); ++i) fsDeleteFile(zt::Wide("C:\\probe" + std::to_string(i)), nullptr);
  return (int)handles.size();
}

TEST_F(Movie, DestroyClosesEveryStreamAndRemovesEveryTemporaryFile) {
  const int free_at_start = free_slots();
  MOVIE_T* movie = mfl_new_movie();
  ASSERT_NE(movie, nullptr);
  open_temp(&movie->tInMetaStrm, "inmeta", 0);
  open_temp(&movie->tOutMediaStrm, "outmed", 0);
  open_temp(&movie->tOutMetaStrm, "outmeta", 0);
  for (TRACK_T** list : {&movie->ptAuTrack, &movie->ptVidTrack}) {
    for (INT id = 0; id < 2; ++id) {
      TRACK_T* track = static_cast<TRACK_T*>(calloc(1, sizeof(TRACK_T)));
      open_temp(&track->tStrmStsz, list == &movie->ptAuTrack ? "austsz" : "vistsz", id);
      ASSERT_EQ(mfl_open_stream(&track->tStrmStts, &_mfl_tMemStrmFun, nullptr, nullptr, nullptr, 0, 0), 0);
      track->next = *list;
      *list = track;
    }
  }
  movie->ptCurTrack = movie->ptAuTrack;
  ASSERT_EQ(write_temp("left", 0, "closed already"), 0);
  ASSERT_TRUE(file_exists("C:\\mflx\\austsz1"));
  ASSERT_LT(free_slots(), free_at_start);
  mfl_destroy_movie(movie);
  EXPECT_EQ(free_slots(), free_at_start) << "every handle went back";
  EXPECT_FALSE(file_exists("C:\\mflx\\inmeta0")) << "the input meta stream is closed too";
  EXPECT_FALSE(file_exists("C:\\mflx\\austsz1"));
  EXPECT_FALSE(file_exists("C:\\mflx\\left0"));
  FILE_FIND_T find{};
  EXPECT_LT(fsFindFirst(zt::Wide("C:\\mflx"), nullptr, &find), 0) << "the directory is gone";
  // With nothing to remove the movie still goes.
  mfl_destroy_movie(mfl_new_movie());
  mfl_destroy_movie(nullptr);
}

// A preview that fails ends its movie as a play does: the input closed, the
// temporary folder gone (a movie of the file input that cannot be opened,
// and one of a memory block that is no AVI).
TEST_F(Movie, AFailedPreviewEndsItsMovieAndItsTemporaryFiles) {
  const int free_at_start = free_slots();
  std::vector<UINT8> junk(600, 'J');
  zt::Wide missing("C:\\missing.avi");
  struct Case {
    const char* name;
    STRM_TYPE_E type;
    INT result;
  };
  for (const Case& c : {Case{"no such file", MFL_STRM_FILE, FAT_ERR_FILE_NOT_FOUND},
                        Case{"not an AVI", MFL_STRM_MEMORY, MFL_ERR_NOT_AVI}}) {
    ASSERT_EQ(write_temp("left", 0, "from a recording cut short"), 0);
    MV_CFG_T cfg{};
    cfg.eInMediaType = MFL_MEDIA_AVI;
    cfg.eInStrmType = c.type;
    cfg.suInMediaFile = missing;
    cfg.uInMediaMemAddr = (UINTPTR)junk.data();
    cfg.uInMediaMemSize = (UINT32)junk.size();
    MV_INFO_T info;
    EXPECT_EQ(mfl_avi_preview(&cfg, &info), c.result) << c.name;
    EXPECT_EQ(cfg.data_mv, nullptr) << c.name;
    EXPECT_FALSE(file_exists("C:\\mflx\\left0")) << c.name;
    FILE_FIND_T find{};
    if (fsFindFirst(zt::Wide("C:\\mflx"), nullptr, &find) == 0) {
      ADD_FAILURE() << c.name << ": the directory is still there";
      fsFindClose(&find);
    }
    EXPECT_EQ(free_slots(), free_at_start) << c.name << ": the input is closed";
  }
}

}  // namespace
