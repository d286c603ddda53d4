// The progress box of the database scan. See the header.
#include "Quelex/ProgressBar.h"

#include <algorithm>

#include "Quelex/Messaggi.h"
#include "platform/Eventi.h"

namespace Quelex {

void ProgressoScansione::BarraInizia(int32_t inizio, int32_t fine) {
  inizio_ = inizio;
  MostraBarra(Massimo(fine - inizio, 1));
}

void ProgressoScansione::BarraAvanza(int32_t k) {
  double x = static_cast<double>(k) - inizio_;
  RiempiBarra(std::min(1.0, x), std::max(1.0, x));
  Cedi();
}

void ProgressoScansione::BarraChiudi() {
  NascondiBarra();
  Cedi();
}

}  // namespace Quelex
