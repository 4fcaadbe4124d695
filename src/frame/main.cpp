// vesk4: the program entry. Everything else is in the frame library, so that tests can run
// the whole program in-process.
#include <cstdio>
#include <exception>
#include <new>

#include "frame/startup.hpp"
#include "support/fatal.hpp"

int main(int argc, char** argv) {
  vesk::InstallFatalSignalHandlers();
  try {
    return vesk::RunProgram(argc, argv);
  } catch (const vesk::FatalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "*ERROR* out of memory\n");
  } catch (...) {
    std::fprintf(stderr, "*ERROR* unexpected fault, run ended\n");
  }
  return -3;
}
