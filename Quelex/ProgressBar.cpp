// The progress box of the database scan. See the header.
#include "Quelex/ProgressBar.h"

#include <algorithm>

#include "Quelex/Messaggi.h"
#include "platform/Eventi.h"

namespace Quelex {

void CediOgniTanto() {
  static uint32_t ultima = 0;
  static bool prima = true;
  const uint32_t ora = ContaTick();
  if (!prima && ora - ultima < 25) return;
  prima = false;
  ultima = ora;
  Cedi();
}

void ProgressoScansione::BarraInizia(int32_t inizio, int32_t fine) {
  inizio_ = inizio;
  MostraBarra(Massimo(fine - inizio, 1));
}

void ProgressoScansione::BarraAvanza(int32_t k) {
  double x = static_cast<double>(k) - inizio_;
  RiempiBarra(std::min(1.0, x), std::max(1.0, x));
  CediOgniTanto();
}

void ProgressoScansione::BarraChiudi() {
  NascondiBarra();
  Cedi();
}

}  // namespace Quelex
