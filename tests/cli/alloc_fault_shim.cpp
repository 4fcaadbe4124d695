// Allocation failures for the memory tests, preloaded into vesk4 (LD_PRELOAD) and set by the
// environment:
//   VESK_FAULT_ALLOC_FROM=n   malloc of n bytes or more fails (returns null, as when memory
//                             runs out) on every thread but the process's first one, where
//                             the job runs: the workers' allocations fail, the job's own do
//                             not. The program's operator new then throws std::bad_alloc.
// Without the setting every call passes straight through.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t n);

namespace {

std::size_t FailFrom() {
  static const std::size_t from = [] {
    const char* v = std::getenv("VESK_FAULT_ALLOC_FROM");
    return v != nullptr && *v != '\0' ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : std::size_t{0};
  }();
  return from;
}

bool OnWorker() { return static_cast<pid_t>(syscall(SYS_gettid)) != getpid(); }

}  // namespace

extern "C" void* malloc(std::size_t n) {
  const std::size_t from = FailFrom();
  if (from != 0 && n >= from && OnWorker()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}
