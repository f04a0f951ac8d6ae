// Movie records: a new movie, the release of its tracks, and its end, which
// closes its streams and removes the temporary directory with every file in
// it.

#include <stdlib.h>
#include <string.h>

#include "mfl_internal.h"
#include "zebfat.h"

CHAR TEMP_DIR_ASCII[32] = MFL_TEMP_DIR;

namespace {

// UTF-16 paths: the directory, and one entry of it (directory, "\", a long
// name of up to 255 units, the terminator).
CHAR s_suTempDir[2 * 32];
CHAR s_suEntryPath[2 * (32 + 1 + 256)];
FILE_FIND_T s_tFind;

void free_tracks(TRACK_T* ptTrack) {
  while (ptTrack != nullptr) {
    TRACK_T* next = ptTrack->next;
    mp4_free_track(ptTrack);
    ptTrack = next;
  }
}

const CHAR kBackslash[4] = {'\\', 0, 0, 0};

// Deletes every file of the temporary directory, then the directory.
// Failures leave what could not go; nothing here may stop the movie's end.
void remove_temp_dir() {
  fsAsciiToUnicode(TEMP_DIR_ASCII, s_suTempDir, TRUE);
  memset(&s_tFind, 0, sizeof(s_tFind));
  INT ret = fsFindFirst(s_suTempDir, nullptr, &s_tFind);
  while (ret == 0) {
    fsUnicodeCopyStr(s_suEntryPath, s_suTempDir);
    fsUnicodeStrCat(s_suEntryPath, (VOID*)kBackslash);
    fsUnicodeStrCat(s_suEntryPath, s_tFind.suLongName);
    fsDeleteFile(s_suEntryPath, nullptr);
    ret = fsFindNext(&s_tFind);
  }
  if (s_tFind.hFile > 0) fsFindClose(&s_tFind);
  fsRemoveDirectory(s_suTempDir, nullptr);
}

}  // namespace

extern "C" {

MOVIE_T* mfl_new_movie(VOID) {
  MOVIE_T* movie = static_cast<MOVIE_T*>(calloc(1, sizeof(MOVIE_T)));
  if (movie == nullptr) return nullptr;
  movie->uCreationTime = MFL_MOVIE_TIME;
  movie->uModificationTime = MFL_MOVIE_TIME;
  movie->uTimeScale = MFL_MOVIE_TIME_SCALE;
  return movie;
}

VOID mp4_free_track(TRACK_T* ptTrack) {
  if (ptTrack == nullptr) return;
  mfl_close_stream(&ptTrack->tStrmStsz);
  mfl_close_stream(&ptTrack->tStrmStts);
  mfl_close_stream(&ptTrack->tStrmStso);
  mfl_close_stream(&ptTrack->tStrmStss);
  free(ptTrack);
}

// Every stream of the movie is closed, the input meta stream too: a
// temporary file left open could not be deleted.
VOID mfl_destroy_movie(MOVIE_T* ptMovie) {
  if (ptMovie == nullptr) return;
  mfl_close_stream(&ptMovie->tInMediaStrm);
  mfl_close_stream(&ptMovie->tInMetaStrm);
  mfl_close_stream(&ptMovie->tOutMetaStrm);
  mfl_close_stream(&ptMovie->tOutMediaStrm);
  free_tracks(ptMovie->ptAuTrack);
  free_tracks(ptMovie->ptVidTrack);
  free_tracks(ptMovie->ptMP4Track);
  remove_temp_dir();
  free(ptMovie);
}

}  // extern "C"
