// The user's crontab as the scheduler of the automatic runs; see mTask.h.
#include "services/mTask.h"

#include <cctype>
#include <cstdio>

#include "platform/Comandi.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/Conversioni.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

// A function-local static that holds the path set by ImpostaComandoCrontab. It stays empty until
// that is called.
std::string& ComandoCrontab() {
  static std::string percorso;
  return percorso;
}

// A configured command takes priority; otherwise PATH is searched on every call. An empty result
// makes AggiungiJob refuse with "crontab not found".
std::string PercorsoCrontab() {
  if (!ComandoCrontab().empty()) return ComandoCrontab();
  return TrovaNelPercorso("crontab");
}

// One argument for /bin/sh, inside single quotes unless it is plain; cron turns an unescaped "%" into a line break.
std::string Quotato(const std::string& a) {
  // A non-empty argument made only of these characters is returned unchanged. The empty argument
  // becomes '' so that it stays an argument.
  if (!a.empty() && a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.=-") ==
                        std::string::npos)
    return a;
  std::string r = "'";
  for (char c : a) {
    // A single quote closes the quoting, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    if (c == '\'') r += "'\\''";
    else if (c == '%') r += "\\%";
    else r += c;
  }
  return r + "'";
}

std::string Etichetta(int32_t secondi) {
  char b[32];
  // Only hours and minutes go into the tag, so 08:30:15 (30615 s) gives "# AggiungiJob 08:30".
  std::snprintf(b, sizeof b, "# AggiungiJob %02d:%02d", secondi / 3600, secondi / 60 % 60);
  return b;
}

// The crontab field for a bit mask: "*" for none or all, else the list of set positions.
std::string Campo(int32_t maschera, int bit, int (*valore)(int)) {
  // tutti masks the lowest bit positions: 0x7F for 7 days, and all bits for 31. A week mask of
  // 0b101 lists positions 0 and 2, which valore turns into "1,3".
  int32_t tutti = bit >= 31 ? -1 : (1 << bit) - 1;
  if ((maschera & tutti) == 0 || (maschera & tutti) == tutti) return "*";
  std::string r;
  for (int i = 0; i < bit; ++i)
    if (maschera & (1 << i)) r += (r.empty() ? "" : ",") + std::to_string(valore(i));
  return r;
}

}  // namespace

void ImpostaComandoCrontab(const std::string& percorso) { ComandoCrontab() = percorso; }

int32_t SecondiOrario(const std::string& orario) {
  int h = 0, m = 0, s = 0, letti = 0;
  char resto = 0;
  // %2d reads at most two digits and %n records how far parsing got. "123:00" stops after "12",
  // then finds no ':', so n is 1 and the result is -1.
  int n = std::sscanf(orario.c_str(), "%2d:%2d%n", &h, &m, &letti);
  if (n != 2) return -1;
  if (orario[static_cast<size_t>(letti)] == ':') {
    int piu = 0;
    if (std::sscanf(orario.c_str() + letti, ":%2d%n", &s, &piu) != 1) return -1;
    letti += piu;
  }
  // Any character left over rejects the text: "08:30x" gives -1.
  if (std::sscanf(orario.c_str() + letti, "%c", &resto) == 1) return -1;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

std::string RigaCrontab(const std::vector<std::string>& comando, const std::string& orario,
                        int32_t giorniSettimana, int32_t giorniMese) {
  int32_t secondi = SecondiOrario(orario);
  if (secondi < 0 || comando.empty()) return "";
  std::string testo;
  for (const std::string& a : comando) {
    // The length 3 keeps the NUL in the search set.
    if (a.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "";
    testo += (testo.empty() ? "" : " ") + Quotato(a);
  }
  // Bit 0 (Monday) becomes cron's 1, and bit 6 becomes (6+1)%7 = 0, cron's Sunday. Month bit i
  // becomes day i+1.
  std::string settimana = Campo(giorniSettimana, 7, [](int i) { return (i + 1) % 7; });
  std::string mese = Campo(giorniMese, 31, [](int i) { return i + 1; });
  // "08:30" with masks 127 and 0 gives "30 8 * * * <command> # AggiungiJob 08:30".
  return std::to_string(secondi / 60 % 60) + " " + std::to_string(secondi / 3600) + " " + mese + " * " +
         settimana + " " + testo + " " + Etichetta(secondi);
}

int32_t AggiungiJob(const std::vector<std::string>& comando, const std::string& orario, int32_t /*flags*/,
                    int32_t giorniSettimana, int32_t giorniMese, const std::string& server, std::string* motivo,
                    bool* presente) {
  // Cleared first, so every refusal leaves it false.
  if (presente) *presente = false;
  // Returns 0, the value for "not registered". With log false the reason goes to the debug log
  // only.
  auto rifiuta = [&](std::string perche, bool log = true) {
    // The crontab command's own message ends with a line break.
    while (!perche.empty() && std::isspace(static_cast<unsigned char>(perche.back()))) perche.pop_back();
    if (log) ScriviLog("AggiungiJob: " + perche);
    else ScriviDebug("AggiungiJob: " + perche);
    if (motivo) *motivo = perche;
    return 0;
  };
  if (!server.empty()) return rifiuta("only the local computer is served, not " + server, false);
  const std::string riga = RigaCrontab(comando, orario, giorniSettimana, giorniMese);
  if (riga.empty()) return rifiuta("job refused, time or command not valid: " + orario);
  const std::string crontab = PercorsoCrontab();
  if (crontab.empty()) return rifiuta("crontab not found");
  RisultatoComando letto;
  if (!EseguiComando(crontab, {"-l"}, "", letto)) return rifiuta("crontab cannot be started");
  // Empty standard output together with "no crontab" in the errors is taken as an empty crontab.
  if (letto.codiceUscita != 0) {
    // No crontab yet is an empty one; any other failure leaves the user's crontab alone.
    if (!letto.uscita.empty() || letto.errori.find("no crontab") == std::string::npos)
      return rifiuta("crontab -l failed: " + letto.errori);
    letto.uscita.clear();
  }
  // The own line for this command and time ends with the quoted command and the tag.
  // (the five time fields are followed by the command, whatever its days were)
  size_t campi = 0;
  // Skips the five time fields, so coda is the command plus the tag. A line with the same command
  // and time but other days matches too, and is replaced.
  for (int i = 0; i < 5; ++i) campi = riga.find(' ', campi) + 1;
  const std::string coda = " " + riga.substr(campi);
  std::string nuovo;
  int32_t numero = 0;
  for (const std::string& r : DividiRighe(letto.uscita)) {
    // Every matching line is dropped, duplicates included. presente is set only for a line that is
    // identical, days included.
    if (FinisceCon(r, coda)) {
      if (presente && r == riga) *presente = true;
      continue;
    }
    nuovo += r + "\n";
    // numero counts the kept lines, so after the new line is appended it is that line's number.
    ++numero;
  }
  nuovo += riga + "\n";
  ++numero;
  RisultatoComando scritto;
  // The whole new crontab is sent on standard input and replaces the old one.
  if (!EseguiComando(crontab, {"-"}, nuovo, scritto) || scritto.codiceUscita != 0)
    return rifiuta("crontab - failed: " + scritto.errori);
  return numero;
}

int32_t AggiungiTaskAutomatico(const std::string& orario, std::string* riga, std::string* motivo, bool* presente) {
  int32_t secondi = SecondiOrario(orario);
  if (secondi < 0) Solleva(13, "AggiungiTaskAutomatico", "Type mismatch");
  std::string programma = CartellaProgramma();
  if (!programma.empty() && programma.back() != '/') programma += '/';
  programma += NomeEseguibile();
  const std::vector<std::string> comando = {programma, "-agg"};
  // 127 sets all seven week bits and 0 sets no month days, so both fields become "*", which means
  // every day.
  int32_t id = AggiungiJob(comando, orario, 0, 127, 0, "", motivo, presente);
  if (id > 0) {
    // Built from the same arguments, so it equals the line written.
    if (riga) *riga = RigaCrontab(comando, orario, 127, 0);
    char b[16];
    // The logged time keeps the seconds, although the crontab line keeps only hour and minute.
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", secondi / 3600, secondi / 60 % 60, secondi % 60);
    ScriviLog(std::string("Aggiunto task automatico per le ore ") + b);
  }
  return id;
}
