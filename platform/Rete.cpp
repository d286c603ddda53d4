/*
 * Skips the header of /proc/net/route and looks for a row whose destination is 00000000, the
 * default route; an unreadable table gives false.
 */
#include "platform/Rete.h"

#include <fstream>
#include <sstream>
#include <string>

bool EsistePercorsoPredefinito() {
  std::ifstream f("/proc/net/route");
  std::string riga;
  std::getline(f, riga);  // header
  while (std::getline(f, riga)) {
    std::istringstream campi(riga);
    std::string interfaccia, destinazione;
    if (campi >> interfaccia >> destinazione && destinazione == "00000000") return true;
  }
  return false;
}
