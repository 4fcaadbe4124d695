// Stopped clocks, a fixed file-system id and a random generator that repeats itself, linked
// into tests/container/parallel_test so that containers written with different numbers of
// workers can be compared byte for byte: the time of compression, the segment sequence taken
// from the monotonic clock, the machine word taken from the file system and the salt of an
// AES container drawn from libcrypto's RAND_bytes otherwise change the container from run to
// run. (Whole jobs take SOURCE_DATE_EPOCH for the times instead, and
// scripts/check_output_digests.sh preloads only the generator, bench/fixed_random.cpp.)
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>

#include <cstring>

namespace {
// 2024-01-02 03:04:05 UTC.
constexpr time_t kFixedTime = 1704164645;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) time_t time(time_t* t) {
  if (t != nullptr) *t = kFixedTime;
  return kFixedTime;
}

__attribute__((visibility("default"))) int clock_gettime(clockid_t, timespec* ts) {
  ts->tv_sec = kFixedTime;
  ts->tv_nsec = 123456789;
  return 0;
}

__attribute__((visibility("default"))) int gettimeofday(timeval* tv, void*) {
  tv->tv_sec = kFixedTime;
  tv->tv_usec = 123456;
  return 0;
}

// libcrypto's generator (the program calls it through its dynamic symbol): bytes of a fixed
// sequence, the same in every run.
__attribute__((visibility("default"))) int RAND_bytes(unsigned char* buf, int num) {
  for (int i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(0xA5 ^ (i * 29));
  return 1;
}

__attribute__((visibility("default"))) int statvfs(const char*, struct statvfs* buf) {
  std::memset(buf, 0, sizeof *buf);
  buf->f_fsid = 0x5EED5EEDu;
  return 0;
}

}  // extern "C"
