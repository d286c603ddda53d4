// The progress box and the information label of the database scan: the label names the folder
// at hand, the box fills while the MASTER files are read.
//
// The geometry is computed here, the drawing is the window's: the box runs on a horizontal scale
// from 0 to Massimo(end - start, 1), and each step fills the area between 1 and k - start on it,
// over what earlier steps filled; with start 1 the first step fills 0 to 1 and the step k = end
// reaches the right edge. A window overrides the protected drawing calls; the default draws
// nothing, so the scan runs the same without a window.
#pragma once
#include <cstdint>
#include <string>

namespace Quelex {

class ProgressoScansione {
 public:
  virtual ~ProgressoScansione() = default;

  // Shows the box with its scale and remembers the start value.
  void BarraInizia(int32_t inizio, int32_t fine);
  // Fills the area of step k and yields to the message loop (Cedi, which runs it at most every
  // 20 ms: a large load stays responsive and paints its label and box at that pace, while a fast
  // one does not wait on a paint for every folder).
  void BarraAvanza(int32_t k);
  // Clears and hides the box and yields to the message loop.
  void BarraChiudi();

  // The label (LInfo): its text, and whether it is shown.
  virtual void LInfo(const std::string& testo) {}
  virtual void LInfoVisibile(bool visibile) {}

 protected:
  // The box is shown with a scale from 0 to scala.
  virtual void MostraBarra(double scala) {}
  // A filled rectangle between da and a on the scale (da <= a), over what is drawn already.
  virtual void RiempiBarra(double da, double a) {}
  // The drawing is cleared and the box hidden.
  virtual void NascondiBarra() {}

 private:
  int32_t inizio_ = 0;
};

}  // namespace Quelex
