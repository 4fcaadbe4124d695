// A preload library for output checks: libcrypto's random generator repeats itself, so that an
// AES container, whose salt is drawn from RAND_bytes, is the same in every run. The times and
// the machine values a container holds are fixed by SOURCE_DATE_EPOCH, which
// scripts/check_output_digests.sh sets; only that script uses this library, through
// LD_PRELOAD, and no program links it. Never use it for containers that are to protect
// anything: their salt is then public.
extern "C" {

// Bytes of a fixed sequence, the same in every run (the program calls the generator through
// its dynamic symbol).
__attribute__((visibility("default"))) int RAND_bytes(unsigned char* buf, int num) {
  for (int i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(0xA5 ^ (i * 29));
  return 1;
}

}  // extern "C"
