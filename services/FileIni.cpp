// Placeholder until the settings engine lands.
#include "services/FileIni.h"

std::string LeggiValoreINI(const std::string&, const std::string&, const std::string&, const std::string& predefinito) {
  return predefinito;
}
int16_t LeggiValoreINIInt(const std::string&, const std::string&, const std::string&, int16_t p) { return p; }
int32_t LeggiValoreINILong(const std::string&, const std::string&, const std::string&, int32_t p) { return p; }
bool LeggiValoreINIBool(const std::string&, const std::string&, const std::string&, bool p) { return p; }
void ScriviValoreINI(const std::string&, const std::string&, const std::string&, const std::string&) {}
void LeggiUseCloseValue() {}
