// Broken new versions of Programma for the updater's tests, real executables of this machine as
// large as a new executable must be: programma_esce1 ends at once with status 1, and
// programma_senza_libreria needs a shared library that the loader cannot find, so it never runs.
#include "tools/programma_nuovo/assente.h"

namespace {

[[gnu::used]] const char kRiempitivo[65536] = {'g', 'u', 'a', 's', 't', 'o'};

}  // namespace

int main() {
#ifdef CON_LIBRERIA_ASSENTE
  return FunzioneAssente();
#else
  return kRiempitivo[0] == 'g' ? 1 : 2;
#endif
}
