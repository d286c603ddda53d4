// The export tool's settings. See the header.
#include "Quelex/Impostazioni.h"

#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

// Passed without a folder to every call on the tool's own file below, and used as the default file
// name in LogFallimento's lines.
const char* const NomeIniQuelex = "Quelex.ini";

namespace {

// A check box: 0 or 1, or 2 (the grey state, which exports nothing).
struct Spunta {
  // Only a stored 1 makes the flag true: 0 and the grey 2 both read as false, so a grey box is
  // written back as 0.
  bool ExportOptions::*campo;
};
// An array of option buttons: the index of the chosen one, 0 to massimo.
struct Gruppo {
  int ExportOptions::*campo;
  // Both bounds are inclusive: CFData takes -1 to 7, ODecimali 0 or 1.
  int minimo, massimo;
};
// One option button of a pair: choosing it clears the other.
struct Scelta {
  bool ExportOptions::*campo;
  // The partner is cleared only when this button is read as chosen. Reading it as not chosen
  // leaves the partner untouched, so two Falso lines leave neither chosen.
  bool ExportOptions::*altra;
};
struct Testo {
  // Any stored text is taken as it is, spaces and empty text included.
  std::string ExportOptions::*campo;
};

struct Chiave {
  const char* nome;
  std::variant<Spunta, Gruppo, Scelta, Testo> tipo;
};

// The [EXP] keys in the order in which they are read and written.
const Chiave kChiavi[] = {
    {"CSimbolo", Spunta{&ExportOptions::CSimbolo}},
    {"CData", Spunta{&ExportOptions::CData}},
    {"COpen", Spunta{&ExportOptions::COpen}},
    {"CHigh", Spunta{&ExportOptions::CHigh}},
    {"CLow", Spunta{&ExportOptions::CLow}},
    {"CClose", Spunta{&ExportOptions::CClose}},
    {"CVolume", Spunta{&ExportOptions::CVolume}},
    {"COI", Spunta{&ExportOptions::COi}},
    {"CDescrizione", Spunta{&ExportOptions::CDescrizione}},
    {"OCampi", Gruppo{&ExportOptions::OCampi, 0, 3}},
    {"TCampiAltro", Testo{&ExportOptions::TCampiAltro}},
    {"OSingolo", Scelta{&ExportOptions::OSingolo, &ExportOptions::OMulti}},
    {"TOutput", Testo{&ExportOptions::TOutput}},
    {"OMulti", Scelta{&ExportOptions::OMulti, &ExportOptions::OSingolo}},
    {"OTicker", Scelta{&ExportOptions::OTicker, &ExportOptions::ODescri}},
    {"ODescri", Scelta{&ExportOptions::ODescri, &ExportOptions::OTicker}},
    {"TEstensione", Testo{&ExportOptions::TEstensione}},
    {"TCOutput", Testo{&ExportOptions::TCOutput}},
    {"CFQualificatore", Spunta{&ExportOptions::CFQualificatore}},
    {"TFQualiticatore", Testo{&ExportOptions::TFQualificatore}},
    {"CFIntestazioni", Spunta{&ExportOptions::CFIntestazioni}},
    {"CFData", Gruppo{&ExportOptions::CFData, -1, 7}},
    {"ODecimali", Gruppo{&ExportOptions::ODecimali, 0, 1}},
    {"OCosaEx", Gruppo{&ExportOptions::OCosaEx, 0, 2}},
    {"TPBarre", Testo{&ExportOptions::TPBarre}},
    {"CAppendimento", Spunta{&ExportOptions::CAppendimento}},
    {"CFTaglia", Spunta{&ExportOptions::CFTaglia}},
};

// Any exception from TestoInLungo means no number: the tests show "x" and "2.5" rejected and " 0 "
// read as 0.
std::optional<int32_t> Numero(const std::string& testo) {
  try {
    return TestoInLungo(testo);
  } catch (...) {
    return std::nullopt;
  }
}

// Only these four words are accepted, in any letter case. A digit such as "1" is not a Boolean
// word, so it falls back to the default.
std::optional<bool> ParolaBooleana(const std::string& testo) {
  for (const char* vero : {"True", "Vero"})
    if (UgualeSenzaMaiuscole(testo, vero)) return true;
  for (const char* falso : {"False", "Falso"})
    if (UgualeSenzaMaiuscole(testo, falso)) return false;
  return std::nullopt;
}

// Applies the stored text to the option; false when the option cannot take it.
bool Applica(ExportOptions& o, const Chiave& k, const std::string& v) {
  if (auto* s = std::get_if<Spunta>(&k.tipo)) {
    auto n = Numero(v);
    if (!n || *n < 0 || *n > 2) return false;
    o.*(s->campo) = *n == 1;
  } else if (auto* g = std::get_if<Gruppo>(&k.tipo)) {
    auto n = Numero(v);
    if (!n || *n < g->minimo || *n > g->massimo) return false;
    o.*(g->campo) = *n;
  } else if (auto* c = std::get_if<Scelta>(&k.tipo)) {
    auto b = ParolaBooleana(v);
    if (!b) return false;
    // Because kChiavi reads OSingolo before OMulti, a file with both set to Vero ends with OMulti
    // chosen and OSingolo cleared.
    o.*(c->campo) = *b;
    if (*b) o.*(c->altra) = false;
  } else {
    o.*(std::get<Testo>(k.tipo).campo) = v;
  }
  return true;
}

// The option's default as it is stored.
std::string Testuale(const ExportOptions& o, const Chiave& k) {
  if (auto* s = std::get_if<Spunta>(&k.tipo)) return o.*(s->campo) ? "1" : "0";
  if (auto* g = std::get_if<Gruppo>(&k.tipo)) return std::to_string(o.*(g->campo));
  if (auto* c = std::get_if<Scelta>(&k.tipo)) return BooleanoInTesto(o.*(c->campo));
  return o.*(std::get<Testo>(k.tipo).campo);
}

// Inside a catch block: the log line of a settings file that could not be read or written.
void LogFallimento(const std::string& cosa, const std::string& file = NomeIniQuelex) {
  // With no current error the parentheses stay empty.
  auto e = ErroreCorrente();
  ScriviLog(cosa + " " + file + " (" + (e ? e->Descrizione : std::string()) + ")");
}

}  // namespace

void LeggiImpostazioni(ExportOptions& o) {
  // This stays empty when the section cannot be read, so every key then falls back to its default.
  std::optional<std::map<std::string, std::string>> letti;
  try {
    letti = LeggiSezioneINI(NomeIniQuelex, "EXP");
  } catch (...) {
    LogFallimento("LeggiImpostazioni: impossibile leggere");
  }
  // Defaults come from a default-built ExportOptions, turned into their stored text and applied
  // back. A missing key therefore overwrites whatever the caller had set.
  const ExportOptions predefinite;
  for (const Chiave& k : kChiavi) {
    const std::string* letto = nullptr;
    if (letti) {
      auto it = letti->find(k.nome);
      if (it != letti->end()) letto = &it->second;
    }
    if (!letto) {
      Applica(o, k, Testuale(predefinite, k));
      continue;
    }
    if (!Applica(o, k, *letto)) {
      std::string d = Testuale(predefinite, k);
      ScriviLog(std::string("LeggiImpostazioni: valore non valido in [EXP] ") + k.nome + "=" + *letto +
                ", usato " + d);
      Applica(o, k, d);
    }
  }
  // The enabled states read several options, so they are set only once every key is loaded.
  ApplicaAbilitazioni(o);
}

void ScriviImpostazioni(const ExportOptions& o) {
  std::vector<std::pair<std::string, std::string>> valori;
  // The pairs follow kChiavi's order, which is the order of the lines in the written section.
  for (const Chiave& k : kChiavi) valori.emplace_back(k.nome, Testuale(o, k));
  try {
    // Keys already in the section that are not in the table stay, and the table's keys follow
    // them, as the round-trip test shows.
    ScriviValoriINIQuelex(NomeIniQuelex, "EXP", valori);
  } catch (...) {
    LogFallimento("ScriviImpostazioni: impossibile scrivere");
  }
}

std::string LeggiImpostazioneGen(const std::string& chiave) {
  try {
    return LeggiValoreINIQuelex(NomeIniQuelex, "GEN", chiave, "");
  } catch (...) {
    LogFallimento("LeggiImpostazioneGen: impossibile leggere");
    return "";
  }
}

void ScriviImpostazioniGen(const std::string& cartella, const std::string& lista) {
  try {
    // Both keys go in one call, so DIR and LISTA are written together.
    ScriviValoriINIQuelex(NomeIniQuelex, "GEN", {{"DIR", cartella}, {"LISTA", lista}});
  } catch (...) {
    LogFallimento("ScriviImpostazioniGen: impossibile scrivere");
  }
}

std::string CartellaDefault() {
  const std::string programma = CartellaProgramma();
  for (const VoceCartella& v : ElencaCartella(programma)) {
    // Only files whose name ends in ".ini" in any letter case are read, so "B.INI" counts and
    // "d.txt" does not.
    if (!v.file || v.nome.size() < 4 || !UgualeSenzaMaiuscole(v.nome.substr(v.nome.size() - 4), ".ini")) continue;
    std::string cartella;
    try {
      cartella = LeggiValoreINIQuelex(programma + "/" + v.nome, "GEN", "RAvaduvad", "");
    } catch (...) {
      // A file that cannot be read is logged under its own name and skipped; the search goes on
      // with the next file.
      LogFallimento("CartellaDefault: impossibile leggere", v.nome);
      continue;
    }
    if (cartella.empty()) continue;
    // One trailing slash is dropped, but a lone "/" stays as it is: "/srv/Dati/" becomes
    // "/srv/Dati".
    if (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
    return cartella;
  }
  return "";
}

}  // namespace Quelex
