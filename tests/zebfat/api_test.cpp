// The public calls: handles, open flags, lock flag, seek, status, names.
#include <string>
#include <thread>
#include <vector>

#include "fat_images.h"
#include "fat_test_util.h"
#include "sim/kernel.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

// Every test starts with a freshly written FAT volume on a RAM disk, connected to the library as
// drive C. The fixture keeps the disk object in disk_, so a test can go behind the public calls:
// set a flag in the disk record, load the raw boot sector, or connect the same disk again after
// the library was closed.
class ApiTest : public zt::FatTest {
 protected:
  // The volume must be on the disk before connect, which mounts what it finds there. With 2
  // sectors of 512 bytes per cluster, the 4000 clusters hold 4000 KB, the figures
  // VolumeLabelAndIdentity expects. A failed assertion here makes gtest skip the test body.
  void SetUp() override {
    FatTest::SetUp();
    zt::Bpb b;
    b.clusters = 4000;
    b.sec_per_clus = 2;
    disk_ = TestDisk::ram(b.total() + 16);
    zt::write_volume(*disk_, 0, b);
    ASSERT_EQ(connect(*disk_), 0);
  }
  // Gives a handle, which the caller must close, or an error code. The wide copy of the path lives
  // only until the call returns.
  INT open(const std::string& path, UINT32 flags) { return fsOpenFile(Wide(path), nullptr, flags); }
  std::unique_ptr<TestDisk> disk_;
};

// A closed handle's number is not given out again: if first is 30000, second is 30001, and third
// is 30002 although 30000 was closed before it.
TEST_F(ApiTest, HandlesStartAt30000AndNeverRepeat) {
  ASSERT_EQ(zt::write_all("C:\\a.txt", "abc"), 0);
  INT first = open("C:\\a.txt", FS_OPEN_READ);
  EXPECT_GE(first, 30000);
  INT second = open("C:\\a.txt", FS_OPEN_READ);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(fsCloseFile(first), 0);
  INT third = open("C:\\a.txt", FS_OPEN_READ);
  EXPECT_EQ(third, second + 1);
  // A stale handle must not resolve to a descriptor, whatever was opened after it was closed.
  EXPECT_EQ(fsHandleToDescriptor(first), nullptr);
  EXPECT_EQ(fsDescriptorToHandle(fsHandleToDescriptor(third)), third);
  // Only the two handles still open count towards the limit. Ten more make twelve, and the
  // thirteenth open is refused.
  std::vector<INT> handles = {second, third};
  while (handles.size() < 12) handles.push_back(open("C:\\a.txt", FS_OPEN_READ));
  // The filling loop stores results unchecked, so an open that failed early shows up here.
  for (INT h : handles) EXPECT_GT(h, 0);
  EXPECT_EQ(open("C:\\a.txt", FS_OPEN_READ), FAT_ERR_NO_FREE_HANDLE);
  for (INT h : handles) fsCloseFile(h);
}

TEST_F(ApiTest, OpenRulesForRootsSharingAndNames) {
  EXPECT_EQ(open("C:\\", FS_OPEN_READ), FAT_ERR_IS_DIRECTORY);
  INT root = open("C:\\", FS_OPEN_DIRECTORY);
  EXPECT_GT(root, 0);
  fsCloseFile(root);
  ASSERT_EQ(zt::write_all("C:\\Shared File.txt", "x"), 0);
  // This handle stays open until after the content check, so the opens in between all meet a file
  // that is already in use.
  INT reader = open("C:\\Shared File.txt", FS_OPEN_READ);
  ASSERT_GT(reader, 0);
  INT another = open("C:\\SHARED FILE.TXT", FS_OPEN_READ);
  EXPECT_GT(another, 0);
  fsCloseFile(another);
  // Each flag is tried together with FS_OPEN_READ: a second open is accepted for plain reading
  // only, and one extra flag is enough to refuse it.
  for (UINT32 flag :
       {FS_OPEN_WRITE, FS_OPEN_APPEND, FS_OPEN_CREATE, FS_OPEN_TRUNCATE, FS_OPEN_EXCLUSIVE, FS_OPEN_NOT_SHARED})
    EXPECT_EQ(open("C:\\shared file.TXT", flag | FS_OPEN_READ), FAT_ERR_ALREADY_OPEN) << flag;
  // The same file by its short name is the same file.
  EXPECT_EQ(open("C:\\SHARED~1.TXT", FS_OPEN_WRITE), FAT_ERR_ALREADY_OPEN);
  EXPECT_EQ(open("C:\\SHARED~1.TXT", FS_OPEN_CREATE), FAT_ERR_ALREADY_OPEN);
  EXPECT_EQ(zt::read_all("C:\\Shared File.txt"), "x") << "a refused CREATE truncates nothing";
  fsCloseFile(reader);
  // The name alone has 260 characters, more than the 255 a FAT long name can hold.
  std::string long_path = "C:\\" + std::string(260, 'a');
  EXPECT_EQ(open(long_path, FS_OPEN_READ), FAT_ERR_NAME_TOO_LONG);
  EXPECT_EQ(open("Q:\\x", FS_OPEN_READ), FAT_ERR_DRIVE_NOT_FOUND);
}

// Every name call measures its paths before anything copies them.
TEST_F(ApiTest, NameCallsRefuseOverlongPathsAndNames) {
  // The valid operand of the two-path calls. Since it exists, the overlong path is the only reason
  // to refuse, and its content shows afterwards that no refused call touched it.
  ASSERT_EQ(zt::write_all("C:\\a.txt", "keep"), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\d"), nullptr), 0);
  Wide a("C:\\a.txt"), d("C:\\d");
  Wide overlong("C:\\d\\" + std::string(698, 'x'));  // 1,406 bytes of UTF-16
  // A string of 299 characters and its terminator, for the separate 8-bit name arguments.
  CHAR ascii[300];
  memset(ascii, 'y', sizeof ascii - 1);
  ascii[sizeof ascii - 1] = 0;
  UINT64 total = 0;
  INT files = 0, dirs = 0;
  FILE_FIND_T find{};
  struct Case {
    const char* call;
    INT result;
  };
  // The braced list is evaluated in order and completely before the loop body first runs. All the
  // calls are therefore made even if an early one gives the wrong result, and the loop only
  // compares.
  for (Case c : {
           Case{"delete", fsDeleteFile(overlong, nullptr)},
           Case{"mkdir", fsMakeDirectory(overlong, nullptr)},
           Case{"rmdir", fsRemoveDirectory(overlong, nullptr)},
           Case{"deltree", fsDeleteDirTree(overlong, nullptr)},
           Case{"rename to", fsRenameFile(a, nullptr, overlong, nullptr, FALSE)},
           Case{"rename from", fsRenameFile(overlong, nullptr, a, nullptr, FALSE)},
           Case{"move to", fsMoveFile(a, nullptr, overlong, nullptr, FALSE)},
           Case{"merge A", fsMergeFile(overlong, nullptr, a, nullptr)},
           Case{"merge B", fsMergeFile(a, nullptr, overlong, nullptr)},
           Case{"copy to", fsCopyFile(a, nullptr, overlong, nullptr)},
           Case{"find", fsFindFirst(overlong, nullptr, &find)},
           Case{"directory info", fsGetDirectoryInfo(overlong, nullptr, &files, &dirs, &total, TRUE)},
           Case{"8-bit name of delete", fsDeleteFile(a, ascii)},
           Case{"8-bit new name of rename", fsRenameFile(a, nullptr, Wide("C:\\b.txt"), ascii, FALSE)},
           Case{"8-bit name B of merge", fsMergeFile(a, nullptr, d, ascii)},
       })
    EXPECT_EQ(c.result, FAT_ERR_NAME_TOO_LONG) << c.call;
  EXPECT_EQ(zt::read_all("C:\\a.txt"), "keep");
  // The refused rename must not have left its target behind.
  FILE_STAT_T st{};
  EXPECT_EQ(fsGetFileStatus(-1, Wide("C:\\b.txt"), nullptr, &st), FAT_ERR_FILE_NOT_FOUND);
}

// The third argument picks the base: 0 the start, 1 the current position, 2 the end. From 100, a
// move of -500 would land at -400 and is clamped to 0. One byte past the end would be 5001, which
// a read-only handle may not reach.
TEST_F(ApiTest, SeekRules) {
  ASSERT_EQ(zt::write_all("C:\\s.bin", std::string(5000, 's')), 0);
  INT h = open("C:\\s.bin", FS_OPEN_READ);
  EXPECT_EQ(fsFileSeek(h, 100, 0), 100);
  EXPECT_EQ(fsFileSeek(h, 0, 1), 100) << "an equal target changes nothing";
  EXPECT_EQ(fsFileSeek(h, 0, 3), FAT_ERR_BAD_SEEK);
  EXPECT_EQ(fsFileSeek(h, -500, 1), 0) << "a negative target seeks to 0";
  EXPECT_EQ(fsFileSeek(h, 1, 2), FAT_ERR_SEEK_BEYOND_END);
  EXPECT_EQ(fsFileSeek(h, 0, 2), 5000);
  EXPECT_TRUE(fsIsEOF(h));
  fsCloseFile(h);
  EXPECT_LT(fsFileSeek(h, 0, 0), 0);
  EXPECT_LT(fsGetFileSize(h), 0);
  // With write access a seek beyond the end grows the file with zeros.
  h = open("C:\\s.bin", FS_OPEN_WRITE | FS_OPEN_READ);
  // Growing from 5000 to 9000 adds 4000 zero bytes. The three bytes written next bring the file to
  // 9003.
  EXPECT_EQ(fsFileSeek(h, 9000, 0), 9000);
  EXPECT_EQ(fsGetFileSize(h), 9000);
  INT put;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"end", 3, &put), 0);
  fsCloseFile(h);
  EXPECT_EQ(zt::read_all("C:\\s.bin"), std::string(5000, 's') + std::string(4000, '\0') + "end");
}

TEST_F(ApiTest, LockFlagRefusesNameCallsButNotHandles) {
  ASSERT_EQ(zt::write_all("C:\\l.txt", "lock"), 0);
  INT h = open("C:\\l.txt", FS_OPEN_READ | FS_OPEN_WRITE);
  // From here to the reset only non-fatal EXPECT checks are used, so a failing check cannot leave
  // the flag set.
  _fs_bLockFileSystem = TRUE;
  EXPECT_EQ(open("C:\\l.txt", FS_OPEN_READ), FAT_ERR_LOCKED);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\l.txt"), nullptr), FAT_ERR_LOCKED);
  EXPECT_EQ(fsMakeDirectory(Wide("C:\\d"), nullptr), FAT_ERR_LOCKED);
  EXPECT_EQ(fsRenameFile(Wide("C:\\l.txt"), nullptr, Wide("C:\\m.txt"), nullptr, FALSE), FAT_ERR_LOCKED);
  FILE_FIND_T find{};
  EXPECT_EQ(fsFindFirst(Wide("C:\\"), nullptr, &find), FAT_ERR_LOCKED);
  UINT8 buf[8];
  INT n;
  EXPECT_EQ(fsReadFile(h, buf, 4, &n), 0);
  EXPECT_EQ(n, 4);
  // The read left the position at 4. Without this seek the file would end up as "lockLOCK".
  EXPECT_EQ(fsFileSeek(h, 0, 0), 0);
  EXPECT_EQ(fsWriteFile(h, (UINT8*)"LOCK", 4, &n), 0);
  EXPECT_EQ(fsCloseFile(h), 0);
  INT allowed = open("C:\\l.txt", FS_OPEN_READ | FS_OPEN_WHEN_LOCKED);
  EXPECT_GT(allowed, 0);
  fsCloseFile(allowed);
  // Must come before the read-back, which goes by name and would be refused under the lock.
  _fs_bLockFileSystem = FALSE;
  EXPECT_EQ(zt::read_all("C:\\l.txt"), "LOCK");
}

TEST_F(ApiTest, WriteProtectedDisksReadButRefuseChanges) {
  ASSERT_EQ(zt::write_all("C:\\w.txt", "data"), 0);
  // Set on the live disk record only after the file exists, because creating it needs a writable
  // disk.
  disk_->pdisk()->nDiskType |= FS_DISK_WRITE_PROTECT;
  EXPECT_EQ(open("C:\\w.txt", FS_OPEN_WRITE), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\w.txt"), nullptr), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(fsMakeDirectory(Wide("C:\\d"), nullptr), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(fsSetVolumeLabel('C', (CHAR*)"X", 1), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\w.txt"), nullptr, 40, 1, 1, 0, 0, 0), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(zt::read_all("C:\\w.txt"), "data");
}

TEST_F(ApiTest, StatusCalls) {
  ASSERT_EQ(zt::write_all("C:\\t.txt", "12345"), 0);
  // Each refused call spoils one field: year 128, month 13, day 0, hour 24, minute 60, second 60.
  // FAT keeps the year as a 7-bit count from 1980, so 127 is the largest and 40 means 2020.
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 128, 1, 1, 0, 0, 0), FAT_ERR_BAD_DATE_TIME);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 13, 1, 0, 0, 0), FAT_ERR_BAD_DATE_TIME);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 1, 0, 0, 0, 0), FAT_ERR_BAD_DATE_TIME);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 1, 1, 24, 0, 0), FAT_ERR_BAD_DATE_TIME);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 1, 1, 0, 60, 0), FAT_ERR_BAD_DATE_TIME);
  EXPECT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 1, 1, 0, 0, 60), FAT_ERR_BAD_DATE_TIME);
  // FAT stores write times in steps of two seconds, so an even second is needed to read back
  // unchanged.
  ASSERT_EQ(fsSetFileTime(-1, Wide("C:\\t.txt"), nullptr, 40, 6, 15, 13, 45, 30), 0);
  FILE_STAT_T st{};
  ASSERT_EQ(fsGetFileStatus(-1, Wide("C:\\t.txt"), nullptr, &st), 0);
  EXPECT_EQ(st.n64FileSize, 5);
  EXPECT_EQ(st.ucWDateYear, 40);
  EXPECT_EQ(st.ucWDateMonth, 6);
  EXPECT_EQ(st.ucWTimeMin, 45);
  EXPECT_EQ(st.ucWTimeSec, 30);
  EXPECT_EQ(st.uDev, (UINT32)'C');
  EXPECT_EQ(fsGetFileStatus(-1, Wide("C:\\t.txt"), nullptr, nullptr), -1);
  EXPECT_EQ(fsSetFileAttribute(-1, Wide("C:\\t.txt"), nullptr, FA_LABEL, nullptr), FAT_ERR_BAD_ATTRIBUTE);
  ASSERT_EQ(fsSetFileAttribute(-1, Wide("C:\\t.txt"), nullptr, FA_RDONLY, nullptr), 0);
  EXPECT_EQ(open("C:\\t.txt", FS_OPEN_WRITE), FAT_ERR_READ_ONLY_FILE);
  INT h = open("C:\\t.txt", FS_OPEN_READ);
  // The handle was opened for reading only, so it may not change the size.
  EXPECT_EQ(fsSetFileSize(h, nullptr, nullptr, 1), FAT_ERR_CHANGE_DENIED);
  fsCloseFile(h);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\t.txt"), nullptr), 0) << "a read-only file can be deleted";
  INT dir = -1;
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\dir"), nullptr), 0);
  dir = open("C:\\dir", FS_OPEN_DIRECTORY | FS_OPEN_WRITE);
  EXPECT_EQ(fsSetFileSize(dir, nullptr, nullptr, 0), FAT_ERR_DIR_SIZE);
  fsCloseFile(dir);
}

TEST_F(ApiTest, VolumeLabelAndIdentity) {
  ASSERT_EQ(fsSetVolumeLabel('c', (CHAR*)"MYDISK", 6), 0);
  CHAR label[20];
  // The filler shows how far the call writes: six letters padded with five spaces make 11 bytes,
  // and byte 11 must still be '#'.
  memset(label, '#', sizeof label);
  ASSERT_EQ(fsGetVolumeLabel('C', label, 20), 0);
  EXPECT_EQ(std::string(label, 11), "MYDISK     ");
  EXPECT_EQ(label[11], '#') << "no terminator";
  std::vector<UINT8> boot(512);
  disk_->load(0, 1, boot.data());
  // In a FAT12 or FAT16 boot sector the label field starts at byte 43. SetUp wrote the volume at
  // sector 0, so that is the sector loaded.
  EXPECT_EQ(std::string((char*)&boot[43], 11), "MYDISK     ");
  // The volume's label operation fills 11 bytes and nothing after them.
  LDISK_T* ld = drive('C');
  CHAR eleven[12];
  memset(eleven, '#', sizeof eleven);
  ASSERT_EQ(ld->ptDiskOP->volume_label(ld, eleven, nullptr), 0);
  EXPECT_EQ(std::string(eleven, 11), "MYDISK     ");
  EXPECT_EQ(eleven[11], '#');
  UINT32 id = 0;
  EXPECT_EQ(fsGetLDiskVolID('C', &id), 0);
  UINT32 block, free_kb, total_kb;
  ASSERT_EQ(fsDiskFreeSpace('C', &block, &free_kb, &total_kb), 0);
  EXPECT_EQ(block, 1024u);
  EXPECT_EQ(total_kb, 4000u);
}

TEST_F(ApiTest, CallsBeforeStartFailWithoutWaiting) {
  // With the library closed, calls that take a path report it as not initialized, while a call
  // that takes a drive letter finds no such drive.
  fsCloseFileSystem();
  EXPECT_EQ(open("C:\\x", FS_OPEN_READ), FAT_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\x"), nullptr), FAT_ERR_NOT_INITIALIZED);
  UINT32 block;
  EXPECT_EQ(fsDiskFreeSpace('C', &block, nullptr, nullptr), FAT_ERR_DRIVE_NOT_FOUND);
  EXPECT_FALSE(fsIsEOF(30000));
  // Counted while the library is closed. A lock created anew by each init would raise the count
  // after the two inits below.
  int alive = sim::kernel::mutexes_alive();
  ASSERT_EQ(fsInitFileSystem(), 0);
  fsCloseFileSystem();
  ASSERT_EQ(fsInitFileSystem(), 0);
  EXPECT_EQ(sim::kernel::mutexes_alive(), alive) << "one lock for the library's whole life";
}

// A task that waits for the library while another closes it gets the lock
// once the close is done and finds the library closed.
std::thread* g_waiter;
// Written by the waiting thread and read by the test only after join, so it needs no lock of its
// own.
INT g_waiter_result;
// Runs inside the close, as the unmount callback. It returns only when a task is seen waiting, so
// the close cannot finish before the waiter is blocked on the lock.
void start_waiter_during_close(LDISK_T*) {
  g_waiter = new std::thread([] {
    UINT32 block;
    g_waiter_result = fsDiskFreeSpace('C', &block, nullptr, nullptr);
  });
  while (sim::kernel::tasks_waiting() == 0) std::this_thread::yield();
}

TEST_F(ApiTest, CloseLeavesTheLockToTasksWaitingOnIt) {
  // The callback fires because SetUp left drive C mounted, which the close has to unmount.
  fsInstallDiskUnmountCallBack(start_waiter_during_close);
  EXPECT_EQ(fsCloseFileSystem(), 0);
  // Removed before the library is used again, or a later unmount would start another waiter.
  fsInstallDiskUnmountCallBack(nullptr);
  // Stops the test before the join if the callback never ran.
  ASSERT_NE(g_waiter, nullptr);
  g_waiter->join();
  delete g_waiter;
  g_waiter = nullptr;
  // The same answer a call gets when it is made after the close.
  EXPECT_EQ(g_waiter_result, FAT_ERR_DRIVE_NOT_FOUND);
  // The close dropped the drive, so the disk has to be connected again after the init.
  ASSERT_EQ(fsInitFileSystem(), 0);
  EXPECT_EQ(connect(*disk_), 0);
  EXPECT_EQ(zt::write_all("C:\again.txt", "x"), 0);
}

}  // namespace
