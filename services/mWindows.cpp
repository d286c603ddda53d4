/*
 * Builds text descriptions of the machine (system, processor, memory, a folder's file system) from
 * platform calls, and each of these passes its result through Ricorda, so TestoSistemaOperativo
 * returns whichever description was built last. The disk helpers read the volume of a folder, and
 * an empty folder means the program's folder. The instance checks list this user's processes once
 * and count those named like the program or like its trial file. ImpostaPriorita maps levels to
 * nice values through kNice, and the remaining functions format the version, the time and text.
 */
#include "services/mWindows.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "platform/Sistema.h"
#include "services/Filess.h"
#include "services/ProvaVersione.h"
#include "services/Stato.h"
#include "services/Versione.h"
#include "services/mLog.h"

namespace {

// Shared by SistemaOperativo, TipoProcessore, StatoMemoria and InfoDisco: each call overwrites it,
// and SerialeDisco never touches it.
std::string& Testo() {
  static std::string testo;
  return testo;
}

const std::string& Ricorda(const std::string& testo) {
  Testo() = testo;
  return Testo();
}

// "#,##0" with the Italian thousands separator.
std::string Migliaia(uint64_t n) {
  std::string cifre = std::to_string(n);
  std::string r;
  for (size_t i = 0; i < cifre.size(); ++i) {
    if (i > 0 && (cifre.size() - i) % 3 == 0) r += '.';
    r += cifre[i];
  }
  return r;
}

// Rounds to the nearest MiB (1.5 MiB gives 2), whereas StatoMemoria's lambda truncates with an
// integer division.
uint64_t MiB(uint64_t byte) { return static_cast<uint64_t>(std::llround(static_cast<double>(byte) / 1048576.0)); }

std::string CartellaDisco(const std::string& cartella) { return cartella.empty() ? CartellaProgramma() : cartella; }

// Indexed by the priority level 0 to 5, so level 2 means niceness 0.
constexpr int kNice[] = {19, 10, 0, -5, -10, -15};

}  // namespace

const std::string& TestoSistemaOperativo() { return Testo(); }

std::string SistemaOperativo() {
  auto nomi = LeggiNomiSistema();
  if (!nomi) return Ricorda("Sconosciuto  (Build 0) ");
  // The machine name is cut at its first NUL or CR before it goes into the text.
  return Ricorda(nomi->sistema + " " + nomi->rilascio + "  " + PulisciStringaC(nomi->macchina) + " (Build " +
                 nomi->versione + ") ");
}

bool SistemaOperativoVecchio() { return false; }

std::string TipoProcessore() {
  // Falls back from the processor model to the machine name from uname, then to "?".
  if (auto modello = ModelloProcessore()) return Ricorda(*modello);
  if (auto nomi = LeggiNomiSistema(); nomi && !nomi->macchina.empty()) return Ricorda(nomi->macchina);
  return Ricorda("?");
}

std::string StatoMemoria() {
  auto m = LeggiMemoria();
  if (!m) return Ricorda("?");
  auto mb = [](uint64_t byte) { return Migliaia(byte / 1048576); };
  return Ricorda("Total Physical Memory: " + mb(m->fisicaTotale) + " Mb\r\n" +
                 "Avail Physical Memory: " + mb(m->fisicaLibera) + " Mb\r\n" +
                 "Total Virtual Memory: " + mb(m->virtualeTotale) + " Mb\r\n" +
                 "Avail Virtual Memory: " + mb(m->virtualeLibera) + " Mb");
}

std::string InfoDisco(const std::string& cartella) {
  std::string disco = CartellaDisco(cartella);
  auto v = LeggiVolume(disco);
  if (!v) return Ricorda("?");
  return Ricorda("Drive " + disco + " " + v->tipo + "\r\n" +
                 "Drive " + disco + " Free space = " + Migliaia(v->liberi) + " bytes (" + Migliaia(MiB(v->liberi)) +
                 " Mb)\r\n" +
                 "Drive " + disco + " Total space = " + Migliaia(v->totali) + " bytes (" + Migliaia(MiB(v->totali)) +
                 " Mb)");
}

// A folder that cannot be read reports 1000 MiB, not 0.
double SpazioLiberoMB(const std::string& cartella) {
  auto v = LeggiVolume(CartellaDisco(cartella));
  if (!v) return 1000;
  return static_cast<double>(v->liberi) / 1048576.0;
}

std::string SerialeDisco() {
  // The work folder is used only when it is set and exists.
  std::string cartella = Stato().TCartella.empty() || !FolderExists(Stato().TCartella) ? CartellaProgramma()
                                                                                        : Stato().TCartella;
  auto v = LeggiVolume(cartella);
  // A serial of 0 is shown as "-", the same as an unreadable volume.
  if (!v || v->seriale == 0) return "-";
  static const char* esa = "0123456789ABCDEF";
  std::string cifre;
  // Eight hex digits, most significant nibble first, of the low 32 bits: 0x1A2B3C4D gives
  // "1A2B-3C4D".
  for (int i = 7; i >= 0; --i) cifre += esa[(v->seriale >> (4 * i)) & 0xF];
  return cifre.substr(0, 4) + "-" + cifre.substr(4);
}

std::string PulisciStringaC(const std::string& testo) {
  // The length 2 is needed so the NUL stays part of the search set.
  size_t fine = testo.find_first_of(std::string("\0\r", 2));
  return fine == std::string::npos ? testo : testo.substr(0, fine);
}

std::string TogliCRLF(const std::string& testo) {
  // The size check keeps the compare inside the text, and only one pair is removed: "riga\r\n\r\n"
  // gives "riga\r\n".
  if (testo.size() > 1 && testo.compare(testo.size() - 2, 2, "\r\n") == 0) return testo.substr(0, testo.size() - 2);
  return testo;
}

std::string DataOraGenerale() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

int ContaIstanzeIn(const std::string& radice, uint32_t uid, const std::string& nome) {
  std::vector<ProcessoUtente> processi;
  EsitoSistema esito = ElencaProcessiUtente(processi, uid, radice);
  // -1 makes IstanzaGiaAttivaIn answer true, because a copy that cannot be ruled out is taken as
  // running.
  if (!esito) {
    ScriviLog("Impossibile elencare i processi in esecuzione (" + esito.descrizione +
              "): un'altra copia del programma potrebbe essere attiva");
    return -1;
  }
  const std::string cercato = nome.empty() ? NomeEseguibile() : nome;
  // A new version on trial runs from a file of its own name and is a copy of the program too.
  const std::string inProva = NomeInProva(cercato);
  int copie = 0;
  // A process that matches both names is counted once.
  for (const auto& p : processi)
    if (ProcessoConNome(p, cercato) || ProcessoConNome(p, inProva)) ++copie;
  return copie;
}

int ContaIstanze(const std::string& nome) { return ContaIstanzeIn("/proc", UtenteCorrente(), nome); }

bool IstanzaGiaAttivaIn(const std::string& radice, uint32_t uid) {
  int copie = ContaIstanzeIn(radice, uid, "");
  // The running program is one of the copies itself, so only more than one means another copy.
  return copie < 0 || copie > 1;
}

bool IstanzaGiaAttiva() { return IstanzaGiaAttivaIn("/proc", UtenteCorrente()); }

int TrovaProcesso(const std::string& nome) {
  std::vector<ProcessoUtente> processi;
  // The first match in the order of the listing wins, and a failed listing gives 0.
  if (!ElencaProcessiUtente(processi, UtenteCorrente())) return 0;
  for (const auto& p : processi)
    if (ProcessoConNome(p, nome)) return p.pid;
  return 0;
}

void ImpostaPriorita(int16_t livello) {
  // The range check keeps the index inside kNice.
  if (livello < 0 || livello > 5) return;
  if (!ImpostaNice(kNice[livello])) return;
  // Nothing is logged when ImpostaNice fails or when the level is 2.
  if (livello != 2) ScriviLog("Priorità processo impostata su livello " + std::to_string(livello));
}

std::string VersioneProgramma() {
  std::string v = std::to_string(kVersioneMaggiore) + "." + std::to_string(kVersioneMinore);
  if (kVersioneRevisione > 0) v += " r." + std::to_string(kVersioneRevisione);
  return v + "zt";
}

std::string TempoTrascorso(int32_t millisecondi, bool conMillisecondi) {
  // The seconds are rounded down and then increased by one: 0 ms gives "1 secondi", 59000 gives 60
  // s, which is "1 minuti", and 61500 gives 62 s, which is "1 minuti e 2 secondi".
  auto s = static_cast<int64_t>(std::floor(millisecondi / 1000.0)) + 1;
  int64_t m = s / 60;
  s -= 60 * m;
  std::string r;
  if (m == 0) r = std::to_string(s) + " secondi";
  else if (s == 0) r = std::to_string(m) + " minuti";
  else r = std::to_string(m) + " minuti e " + std::to_string(s) + " secondi";
  // Only the part below a second is shown: 61500 gives 500.
  if (conMillisecondi) r += ", " + std::to_string(millisecondi % 1000) + " millisecondi";
  return r;
}
