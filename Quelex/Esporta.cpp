// The export engine: the run. See the header for the file it writes and the choices it makes.
// The numbers and dates are written by Quelex/Formattazione.h, the output files by
// Quelex/FileUscita.h, and the securities read and formatted by the workshop of Quelex/Officina.h.
#include "Quelex/Esporta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>

#include "Quelex/FileUscita.h"
#include "Quelex/Officina.h"
#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

using namespace std::chrono;

namespace Quelex {

namespace {

// The first occurrence of the token at or after da, ignoring ASCII letter case.
size_t CercaSenzaMaiuscole(const std::string& testo, const std::string& token, size_t da) {
  for (size_t i = da; i + token.size() <= testo.size(); ++i)
    if (UgualeSenzaMaiuscole(std::string_view(testo).substr(i, token.size()), token)) return i;
  return std::string::npos;
}

std::string DueCifreTesto(unsigned v) { return RiempiZeri(static_cast<long long>(v % 100), 2); }

// The turn of one export at a time per program folder: the runs of one user share its log, and
// two at once would mix their lines there. Held on the file Quelex.turno of the program folder
// (a lock of its own, taken by nothing else: the updater's and the version trial's locks are on
// other files, so neither waits for an export nor makes one wait); a run that finds it taken
// waits on the event loop, the dialog saying why, and logs how long it waited once its turn has
// come. The file is opened for reading, which a lock needs no more of, so a program folder
// shared by users whose files are another's still gives each its turn. A file that cannot be
// opened or locked lets the run go on as it is.
class TurnoEsportazione {
 public:
  TurnoEsportazione(IMessaggiEsportazione& messaggi) {
    fd_ = ::open(PercorsoCompleto("Quelex.turno").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return;
    try {
      const uint32_t inizio = ContaTick();
      bool atteso = false;
      for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
          Rilascia();
          return;
        }
        if (!atteso) messaggi.Stato("In attesa che finisca un'altra esportazione");
        atteso = true;
        AttendiEventi(50);
      }
      if (atteso)
        ScriviLog("Attesa di " + std::to_string((ContaTick() - inizio) / 1000) +
                  " s: un'altra esportazione di questa cartella del programma era in corso");
    } catch (...) {
      Rilascia();
      throw;
    }
  }
  ~TurnoEsportazione() { Rilascia(); }
  TurnoEsportazione(const TurnoEsportazione&) = delete;
  TurnoEsportazione& operator=(const TurnoEsportazione&) = delete;

  // The next run may start: this one writes nothing more to the log.
  void Rilascia() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The row as the log names it: "<folder> - <n> [<symbol>] <description>", n counted from 1.
std::string EtichettaRiga(const RigaLista& riga, size_t indice) {
  return riga.Cartella + " - " + std::to_string(indice + 1) + " [" + riga.Simbolo + "] " + riga.Descrizione;
}

// Why the row's security is not in the index, in words: an entry of its symbol in its folder
// that is not daily, a MASTER of its folder that is damaged, or its folder not in the database.
std::string MotivoNonTrovato(const RigaLista& riga) {
  bool cartella = false;
  std::string danno;
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    if (c.Nome != riga.Cartella) continue;
    cartella = true;
    for (size_t e = 1; e < c.Voci.size(); ++e) {
      const RecordMaster& v = c.Voci[e];
      if (v.Periodicita == 'D' || Spazi(v.Simbolo) != riga.Simbolo) continue;
      const std::string tipo =
          v.Periodicita == 'I' ? "è intraday" + (v.BaseTempo > 0 ? ", a " + std::to_string(v.BaseTempo) + " minuti" : std::string())
                               : "ha la periodicità " + (v.Periodicita >= ' ' && v.Periodicita <= '~'
                                                             ? "'" + std::string(1, v.Periodicita) + "'"
                                                             : "n. " + std::to_string(static_cast<unsigned char>(v.Periodicita)));
      return "il titolo " + riga.Simbolo + " di " + riga.Cartella + " non è giornaliero: " + tipo +
             ", e si esportano solo i titoli giornalieri";
    }
    if (danno.empty() && !c.Danno.empty()) danno = "il MASTER di " + c.Percorso + " è danneggiato: " + c.Danno;
  }
  if (!danno.empty()) return "titolo non trovato, " + danno;
  if (!cartella) return "titolo non trovato: la cartella " + riga.Cartella + " non è nel database";
  return "titolo non trovato";
}

}  // namespace

// ---- the pure helpers ----

year_month_day OggiLocale() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} / day{static_cast<unsigned>(tm.tm_mday)};
}

std::string EspandiNomeFile(const std::string& nome, year_month_day oggi) {
  size_t a = nome.find('[');
  size_t z = nome.rfind(']');
  if (a == std::string::npos || z == std::string::npos || a > z) return nome;
  std::string s = nome;
  s.erase(z, 1);
  s.erase(a, 1);
  const size_t fine = z - 1;  // the span is [a, fine)
  const int anno = static_cast<int>(oggi.year());
  const unsigned mese = static_cast<unsigned>(oggi.month()), giorno = static_cast<unsigned>(oggi.day());
  const unsigned settimana = weekday(sys_days(oggi)).iso_encoding();
  year_month_day ieri{sys_days(oggi) - days{settimana == 1 ? 3 : 1}};
  const std::string indietro = DueCifreTesto(static_cast<unsigned>(static_cast<int>(ieri.year()) % 100)) +
                               DueCifreTesto(static_cast<unsigned>(ieri.month())) +
                               DueCifreTesto(static_cast<unsigned>(ieri.day()));
  const std::pair<std::string, std::string> token[] = {
      {"aaaa", RiempiZeri(anno, 4)},
      {"aa", DueCifreTesto(static_cast<unsigned>(anno % 100))},
      {"mm", DueCifreTesto(mese)},
      {"gg", DueCifreTesto(giorno)},
      {"w", std::to_string(settimana)},
      {"yyyyyy", indietro},
  };
  for (const auto& [t, valore] : token) {
    size_t p = CercaSenzaMaiuscole(s, t, a);
    if (p != std::string::npos && p < fine) s.replace(p, t.size(), valore);
  }
  return s;
}

std::string NomeFileValido(const std::string& testo) {
  std::string r;
  for (char c : testo)
    if (std::strchr("\\/:*?\"<>|", c) == nullptr || c == '\0') r += c;
  return r;
}

bool DataValida(const std::string& t) {
  if (t.size() != 10 || t[2] != '/' || t[5] != '/') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  int g = std::stoi(t.substr(0, 2)), m = std::stoi(t.substr(3, 2)), a = std::stoi(t.substr(6));
  return year_month_day{year{a}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(g)}}.ok();
}

// ---- the run ----

Esportazione::Esportazione(IMessaggiEsportazione& messaggi, Orologio oggi)
    : messaggi_(messaggi), oggi_(std::move(oggi)), uscita_(std::make_unique<FileUscita>()) {}

Esportazione::~Esportazione() = default;

void Esportazione::MostraErrore(const std::string& testo) {
  ScriviLog("Errore: " + testo);
  messaggi_.Errore(testo);
}

bool Esportazione::ControllaFormatoData() {
  if (!o_.CData || o_.CFData >= 0) return true;
  MostraErrore("Impostare un formato di data corretto");
  return false;
}

bool Esportazione::ImpostaSeparatore() {
  switch (o_.OCampi) {
    case 0:
      separatore_ = ",";
      return true;
    case 1:
      separatore_ = ";";
      return true;
    case 2:
      separatore_ = "\t";
      return true;
    case 3:
      if (!o_.TCampiAltro.empty()) {
        separatore_ = AWindows1252(o_.TCampiAltro);
        return true;
      }
      MostraErrore("Impostare il carattere di separazione tra i campi");
      return false;
    default:
      return true;  // no option chosen: the separator stays as it was
  }
}

bool Esportazione::ImpostaQualificatore() {
  qualificatore_.clear();
  if (!o_.CFQualificatore) return true;
  std::string q = AWindows1252(o_.TFQualificatore);
  if (q.empty() || q == separatore_ || q == std::string(1, decimale_)) {
    MostraErrore("Impostare un qualificatore di stringa corretto, diverso dal separatore di campo e dal separatore decimale");
    return false;
  }
  qualificatore_ = q;
  return true;
}

bool Esportazione::ImpostaFileOutput() {
  if (o_.OSingolo) {
    destinazione_ = EspandiNomeFile(o_.TOutput, oggi_());
    if (!destinazione_.empty()) return true;
    MostraErrore("Impostare il nome del file da creare");
    return false;
  }
  if (o_.OMulti) {
    destinazione_ = o_.TEstensione;
    bool ok = true;
    if (destinazione_.empty()) {
      MostraErrore("Impostare l'estensione corretta del file da creare");
      ok = false;
    }
    return ControllaCartellaUscita() && ok;
  }
  return false;
}

bool Esportazione::ControllaCartellaUscita() {
  if (o_.TCOutput.empty() || FolderExists(o_.TCOutput)) return true;
  MostraErrore("La cartella di destinazione " + o_.TCOutput + " non esiste");
  return false;
}

std::string Esportazione::PercorsoFileTitolo(const std::string& nome) const {
  if (o_.TCOutput.empty()) return PercorsoCompleto(nome + destinazione_);
  return o_.TCOutput + (o_.TCOutput.back() == '/' ? "" : "/") + nome + destinazione_;
}

bool Esportazione::ApriFileTitolo(const RigaLista& riga) {
  const std::string nome = o_.OTicker ? riga.Simbolo : NomeFileValido(riga.Descrizione);
  if (nome.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    MostraErrore("Nome di file non valido: " + nome);
    ErroreRiga("nome di file non valido: " + nome);
    return false;
  }
  const std::string percorso = PercorsoFileTitolo(nome);
  fileTitolo_ = StessoFile(percorso);
  if (fileScritti_.count(fileTitolo_)) {
    ScriviLog("Il file " + percorso + " è già stato scritto da una riga precedente: riga non esportata");
    ErroreRiga("il file " + percorso + " è già stato scritto da una riga precedente");
    return false;
  }
  try {
    uscita_->Apri(percorso, o_.CAppendimento && o_.AppendimentoAbilitato);
  } catch (...) {
    const std::string testo = DescrizioneErroreCorrente();
    MostraErrore(testo);
    ErroreRiga(testo);
    return false;
  }
  return true;
}

void Esportazione::ErroreRiga(const std::string& motivo) {
  if (!rigaFallita_) motivo_ = motivo;
  rigaFallita_ = true;
}

void Esportazione::RigaNonEsportata(size_t indice, const std::string& motivo) {
  nonEsportate_.emplace_back(indice, EtichettaRiga(righe_[indice], indice) + ": " + motivo);
}

void Esportazione::RigaInParte(size_t indice, const Lavoro& l) {
  inParte_.push_back(EtichettaRiga(righe_[indice], indice) + ": " + BarreMancanti(l));
}

std::string Esportazione::BarreMancanti(const Lavoro& l) {
  return "mancano le barre da " + std::to_string(l.presenti + 1) + " a " + std::to_string(l.dichiarate) +
         " (il file dati " + l.fileCorto + " ne contiene " + std::to_string(l.presenti) + " delle " +
         std::to_string(l.dichiarate) + " dichiarate)";
}

std::string Esportazione::TestoRiepilogo() const {
  const size_t non = RigheNonEsportate(), parte = RigheInParte();
  if (non == 0 && parte == 0) return "Fine esportazione";
  return "Esportazione incompleta: " + std::to_string(esportate_) +
         (esportate_ == 1 ? " titolo esportato, " : " titoli esportati, ") +
         (parte == 0 ? "" : std::to_string(parte) + (parte == 1 ? " esportato in parte, " : " esportati in parte, ")) +
         std::to_string(non) + (non == 1 ? " non esportato" : " non esportati") + " (elencati in " + ::Stato().NomeLog +
         ")";
}

std::string Esportazione::TestoFine() const {
  std::string testo = TestoRiepilogo();
  // The rows that lost bars, each with the bars it lost; the first few, the rest in the log.
  constexpr size_t Elencate = 5;
  for (size_t k = 0; k < inParte_.size() && k < Elencate; ++k) testo += "\nIn parte: " + inParte_[k];
  if (inParte_.size() > Elencate) testo += "\n... e altri " + std::to_string(inParte_.size() - Elencate);
  return testo;
}

void Esportazione::Riepilogo(size_t primaNonVisitata, const std::string& perche) {
  // In list order, also when rows written before an error are named after it.
  std::stable_sort(nonEsportate_.begin(), nonEsportate_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [indice, r] : nonEsportate_) ScriviLog("Non esportato: " + r);
  for (const std::string& r : inParte_) ScriviLog("Esportato in parte: " + r);
  const size_t n = righe_.size();
  if (primaNonVisitata < n)
    ScriviLog("Non esportate le righe da " + std::to_string(primaNonVisitata + 1) + " a " + std::to_string(n) + ": " + perche);
  ScriviLog(TestoRiepilogo());
}

EsitoEsportazione Esportazione::Esporta(const ExportOptions& opzioni, const std::vector<RigaLista>& elenco,
                                        bool automatica) {
  if (inCorso_) return EsitoEsportazione::GiaInCorso;
  inCorso_ = true;
  // Before anything that may fail, the wait for the turn included: a run that ends by an error
  // leaves the next free to start.
  struct FineInCorso {
    bool& b;
    ~FineInCorso() { b = false; }
  } fineInCorso{inCorso_};
  TurnoEsportazione turno(messaggi_);
  nonTrovati_ = 0;
  esportate_ = 0;
  nonEsportate_.clear();
  scritte_.clear();
  inParte_.clear();
  fileScritti_.clear();
  uscita_->InizioEsecuzione();
  struct FineUscita {
    FileUscita& uscita;
    ~FineUscita() { uscita.FineEsecuzione(); }
  } fineUscita{*uscita_};
  o_ = opzioni;
  multi_ = !o_.OSingolo && o_.OMulti;
  decimale_ = SeparatoreDecimale(o_);
  // The rows as they are now: a list edited during one of the run's yields does not change it.
  righe_ = elenco;
  // All four checks, always, each with its own message.
  bool ok = ControllaFormatoData();
  ok = ImpostaSeparatore() && ok;
  ok = ImpostaQualificatore() && ok;
  ok = ImpostaFileOutput() && ok;
  if (!ok) {
    ScriviLog("Errore subito");
    return EsitoEsportazione::ControlliFalliti;
  }
  Formato formato;
  formato.o = o_;
  formato.separatore = separatore_;
  formato.qualificatore = qualificatore_;
  formato.decimale = decimale_;
  switch (o_.OCosaEx) {
    case 0:
      formato.intervalloValido = DataValida(o_.TPDa) && DataValida(o_.TPA);
      break;
    case 1:
      formato.nMenoUno = std::floor(ValoreTesto(o_.TPBarre)) - 1;
      formato.intervalloValido = formato.nMenoUno + 1 > 0;
      break;
    case 2:
      formato.intervalloValido = true;
      break;
    default:
      break;
  }
  size_t i = 0;
  try {
    if (o_.OSingolo) {
      uscita_->Apri(destinazione_, false);
      EXP_Intestazione();
      uscita_->Controlla();
    }
    const size_t n = righe_.size();
    ScriviLog(std::to_string(n) + " elementi da esportare");
    // The securities are read and formatted on worker threads, a few rows ahead of the row whose
    // turn it is, each into its own text; everything else (the log, the boxes, the yields, the
    // files) stays here, in list order, so the output and the log are those of one thread.
    // The works are declared before the workshop, so that its workers have stopped before they
    // go.
    const unsigned operai = ProcessoriDisponibili();
    const size_t finestra = 2 * static_cast<size_t>(operai);
    struct Ricerca {
      bool fatta = false;
      int32_t m = 1, e = -1;
      std::unique_ptr<Lavoro> lavoro;
    };
    std::vector<Ricerca> ricerche(n);
    Officina officina(formato, static_cast<unsigned>(std::min<size_t>(operai, n)));
    // The security of the row, as the folder list and the symbol index find it.
    auto Cerca = [&](size_t j) {
      Ricerca& r = ricerche[j];
      for (; r.m <= NumCartelle(); ++r.m) {
        if (Cartelle()[static_cast<size_t>(r.m)].Nome != righe_[j].Cartella) continue;
        r.e = EOD_RicercaTit(r.m, righe_[j].Simbolo, false);
        if (r.e > 0) break;
      }
      r.fatta = true;
      if (r.e < 1) return;
      auto l = std::make_unique<Lavoro>();
      l->simbolo = righe_[j].Simbolo;
      l->descrizione = righe_[j].Descrizione;
      try {
        const CartellaMaster& c = Cartelle()[static_cast<size_t>(r.m)];
        const RecordMaster& voce = c.Voci.at(static_cast<size_t>(r.e));
        l->cartella = c.Percorso.substr(0, c.Percorso.size() - 1);
        l->numeroFile = voce.NumeroFile;
        l->lunghezzaRecord = voce.LunghezzaRecord;
      } catch (...) {
        l->erroreLettura = std::current_exception();
        l->stato = 2;
      }
      r.lavoro = std::move(l);
      if (r.lavoro->stato == 0) officina.Affida(r.lavoro.get());
    };
    // The rows ahead are looked up until one fails: that one is looked up again in its turn,
    // where its error ends the run as it would without the rows ahead.
    size_t avanti = 0;
    bool fermo = false;
    for (; i < n; ++i) {
      for (; !fermo && avanti < n && avanti < i + finestra; ++avanti) {
        try {
          Cerca(avanti);
        } catch (...) {
          ricerche[avanti] = Ricerca{};
          fermo = true;
          break;
        }
      }
      riga_ = righe_[i];
      rigaFallita_ = false;
      rigaInParte_ = false;
      ScriviLog(EtichettaRiga(riga_, i));
      messaggi_.Stato(riga_.Descrizione);
      Cedi();
      Ricerca& r = ricerche[i];
      if (!r.fatta) Cerca(i);
      if (r.e < 1) {
        ScriviLog("Titolo non trovato");
        ++nonTrovati_;
        RigaNonEsportata(i, MotivoNonTrovato(riga_));
        continue;
      }
      // The work stays with its row until it is done: a worker may still be on it.
      if (multi_) {
        if (!ApriFileTitolo(riga_)) {
          officina.Attendi(r.lavoro.get());
          r.lavoro.reset();
          RigaNonEsportata(i, motivo_);
          continue;
        }
        EXP_Intestazione();
      }
      officina.Attendi(r.lavoro.get());
      const std::unique_ptr<Lavoro> lavoro = std::move(r.lavoro);
      const int32_t esito = EsportaTitolo(*lavoro);
      officina.Restituisci(*lavoro);
      if (esito == -1) {
        uscita_->Scarta();
        RigaNonEsportata(i, "intervallo di barre rifiutato");
        Riepilogo(i + 1, "esportazione interrotta");
        return EsitoEsportazione::IntervalloRifiutato;
      }
      switch (FineRiga()) {
        case FineDellaRiga::Esportata:
          ++esportate_;
          if (!multi_) scritte_.push_back(i);
          break;
        case FineDellaRiga::InParte:
          RigaInParte(i, *lavoro);
          if (!multi_) scritte_.push_back(i);
          break;
        case FineDellaRiga::Fallita:
          RigaNonEsportata(i, motivo_);
          break;
      }
    }
    ChiudiFileSingolo();
    messaggi_.Stato("");
    Riepilogo(n, "");
    // The run is over: the user's reading of the end box keeps no other run waiting.
    turno.Rilascia();
    if (!automatica) messaggi_.Messaggio("Messaggio", TestoFine());
    return EsitoEsportazione::Completata;
  } catch (...) {
    const std::string testo = DescrizioneErroreCorrente();
    uscita_->Scarta();
    MostraErrore(testo);
    if (i < righe_.size()) RigaNonEsportata(i, testo);
    // Nothing of the single file was kept: the old one stays as it was, or, written in place,
    // holds as far as the run came, which is no row's whole export. Each row written before the
    // error is named with that.
    if (o_.OSingolo && !scritte_.empty()) {
      const bool inPosto = uscita_->InPosto();
      if (!inPosto)
        ScriviLog("File " + destinazione_ + " non scritto: non esportate neanche le " + std::to_string(scritte_.size()) +
                  " righe scritte prima dell'errore");
      const std::string perche =
          inPosto ? "scritto nel file " + destinazione_ + ", che l'errore ha lasciato scritto in parte"
                  : "scritto nel file " + destinazione_ + ", che per l'errore non ha preso il posto di quello di prima";
      for (size_t k : scritte_) RigaNonEsportata(k, perche);
      inParte_.clear();
      esportate_ = 0;
    }
    Riepilogo(i + 1, "esportazione interrotta da un errore");
    return EsitoEsportazione::Errore;
  }
}

Esportazione::FineDellaRiga Esportazione::FineRiga() {
  if (multi_) {
    if (rigaFallita_) {
      uscita_->Scarta();
      return FineDellaRiga::Fallita;
    }
    uscita_->Conferma();
    fileScritti_.insert(fileTitolo_);
  } else {
    uscita_->Controlla();
    if (rigaFallita_) return FineDellaRiga::Fallita;
  }
  return rigaInParte_ ? FineDellaRiga::InParte : FineDellaRiga::Esportata;
}

void Esportazione::ChiudiFileSingolo() {
  if (!o_.OSingolo) return;
  if (esportate_ > 0 || !inParte_.empty()) {
    uscita_->Conferma();
    return;
  }
  uscita_->Scarta();
  ScriviLog("Nessun titolo esportato: " + destinazione_ + " resta com'era");
}

// ---- the row's turn, on the main thread ----

int32_t Esportazione::EsportaTitolo(Lavoro& l) {
  try {
    rigaInParte_ = !l.fileCorto.empty();
    if (rigaInParte_)
      ScriviLog("Il file dati " + l.fileCorto + " dichiara " + std::to_string(l.dichiarate) + " barre e ne contiene " +
                std::to_string(l.presenti) + ": esportate quelle presenti, mancano le barre da " +
                std::to_string(l.presenti + 1) + " a " + std::to_string(l.dichiarate));
    if (l.erroreLettura) std::rethrow_exception(l.erroreLettura);
    switch (o_.OCosaEx) {
      case 0:
        if (!DataValida(o_.TPDa) || !DataValida(o_.TPA)) {
          MostraErrore("Inserire un periodo valido");
          return -1;
        }
        break;
      case 1:
        if (!(std::floor(ValoreTesto(o_.TPBarre)) > 0)) {
          MostraErrore("Inserire un numero di barre maggiore di 0");
          return -1;
        }
        break;
      case 2:
        break;
      default:
        return -1;
    }
  } catch (...) {
    const std::string testo = "Errore durante l'elaborazione dati: " + riga_.Descrizione + " - " + DescrizioneErroreCorrente();
    MostraErrore(testo);
    ErroreRiga(testo);
    return 0;
  }
  uscita_->Scrivi(std::string_view(l.testo.dati.get(), l.usati));
  if (l.erroreFormato) {
    try {
      std::rethrow_exception(l.erroreFormato);
    } catch (...) {
      LogErrore(l.dove);
      ErroreRiga(DescrizioneErroreCorrente());
    }
  }
  return 0;
}

void Esportazione::EXP_Intestazione() {
  if (!o_.CFIntestazioni) return;
  try {
    std::string riga;
    const std::pair<bool, const char*> campi[] = {
        {o_.CSimbolo, "Simbolo"}, {o_.CData, "Data"},     {o_.COpen, "Open"},
        {o_.CHigh, "High"},       {o_.CLow, "Low"},       {o_.CClose, "Close"},
        {o_.CVolume, "Volume"},   {o_.COi, "Open int."}, {o_.CDescrizione, "Descrizione"},
    };
    for (const auto& [presente, etichetta] : campi)
      if (presente) riga += qualificatore_ + etichetta + qualificatore_ + separatore_;
    if (!riga.empty()) riga.resize(riga.size() - separatore_.size());
    uscita_->Scrivi(riga + "\r\n");
  } catch (...) {
    LogErrore("EXP_Intestazione");
    ErroreRiga(DescrizioneErroreCorrente());
  }
}

}  // namespace Quelex
