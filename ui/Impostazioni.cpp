#include "ui/Impostazioni.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "database/EOD_Master.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/DatabaseAggiornato.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "ui/Form1.h"
#include "services/mInterfaccia.h"
#include "services/Riepilogo.h"
#include "services/mRegistro.h"
#include "services/mWindows.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor ColoreVB(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

const std::string& Ini() { return Stato().NomeIni; }

// A typed read whose failure ends the start: the summary names the setting before the error goes on.
template <typename Lettura>
auto Tipizzato(const std::string& sezione, const std::string& chiave, Lettura leggi) {
  try {
    return leggi();
  } catch (...) {
    SegnalaFallimento(CausaFallimento::Impostazioni,
                      "[" + sezione + "] " + chiave + "=" + LeggiValoreINI(Ini(), sezione, chiave, ""));
    throw;
  }
}

bool SiNo(const std::string& sezione, const std::string& chiave, bool predefinito) {
  return Tipizzato(sezione, chiave, [&] { return LeggiValoreINIBool(Ini(), sezione, chiave, predefinito); });
}

// The newest of the work folders this program folder has updated that holds a database now; ""
// when there is none.
std::string DatabaseRegistrato(const DatabaseAggiornato& d) {
  for (auto c = d.cartelle.rbegin(); c != d.cartelle.rend(); ++c)
    if (CartellaConDatabase(*c)) return *c;
  return "";
}

// The last keys recorded for the modules, "eod=20240105A, int=20240105A"; "" when none is.
std::string ChiaviRegistrate(const DatabaseAggiornato& d, const std::vector<std::string>& moduli) {
  std::string testo;
  for (const std::string& m : moduli)
    if (const std::string k = d.Chiave(m); !k.empty()) testo += (testo.empty() ? "" : ", ") + m + "=" + k;
  return testo;
}

// The line the settings file cannot be read at, as the detail of a failure names it; "" for none.
std::string RigaNominata(const std::string& percorso, const std::optional<RigaIlleggibileINI>& riga) {
  return riga ? percorso + ", riga " + std::to_string(riga->numero) + " non leggibile: \"" + riga->testo + "\"" : "";
}

// Stops the start, before anything is downloaded or written: the log line, the cause of the run's
// summary with its detail, and the error that ends the start.
[[noreturn]] void FermaAvvio(CausaFallimento causa, const std::string& dettaglio, const std::string& riga) {
  ScriviLog("Impostazioni danneggiate: " + riga);
  SegnalaFallimento(causa, dettaglio);
  Solleva(75, "LeggiINI", "Impostazioni danneggiate: " + dettaglio);
}

// A settings file holding bytes that are not text (the zeros a power cut leaves, a file saved as
// UTF-16, random bytes) is damaged: none of its values can be trusted, and a value holding a NUL
// would name another folder than it shows.
void ControllaTestoImpostazioni(const std::string& percorso, const DatabaseAggiornato& d) {
  const auto riga = PrimaRigaNonTestoINI(Ini());
  if (!riga) return;
  std::string dettaglio = RigaNominata(percorso, riga);
  std::string registrata = DatabaseRegistrato(d);
  if (registrata.empty()) registrata = TestoValore(LeggiValoreRegistro("WKD"));
  if (!registrata.empty()) dettaglio += "; cartella di lavoro registrata: " + registrata;
  FermaAvvio(CausaFallimento::ImpostazioniNonTesto, dettaglio,
             dettaglio + ". Il file contiene byte che non sono testo: nulla viene scaricato né cambiato finché " +
                 Ini() + " non è di nuovo intero");
}

// Whether days have been applied from this program folder: its maintenance report or its split
// list is there (a program folder never run, or run without taking a day, has neither).
bool GiorniApplicati() {
  return FileExists(PercorsoCompleto("Manutenzioni.txt")) || FileExists(PercorsoCompleto("Split.spl"));
}

// Settings that no longer give the work folder ([GEN] RAvaduvad cannot be read: a section line
// that lost its "]", the line deleted; or the file is gone, a link to nothing), while a folder
// other than the program folder holds the database: this program folder has been updating it, or
// the registry's WKD names it (the settings file being there, or days having been applied from
// this program folder before it remembered its database). The default (the program folder) would
// silently take the database's place, a new one growing there while the charting software reads
// the old one. The start stops before anything is downloaded or written, naming the file, the line
// it could not read and the folder to give back. A fresh install (a program folder never run, with
// no settings file, or a WKD without a database) takes the default as ever.
void ControllaCartellaDiLavoroPerduta(const std::string& percorso, const DatabaseAggiornato& d) {
  const bool presente = FileExists(percorso);
  if (presente && LeggiSezioneINI(Ini(), "GEN").value_or(std::map<std::string, std::string>{}).count("RAvaduvad"))
    return;
  std::string registrata = DatabaseRegistrato(d);
  if (registrata.empty() && (presente || GiorniApplicati())) {
    registrata = TestoValore(LeggiValoreRegistro("WKD"));
    if (!registrata.empty() && !CartellaConDatabase(registrata)) registrata.clear();
  }
  if (registrata.empty() || CartelleUguali(registrata, CartellaProgramma())) return;
  const std::string chiavi = ChiaviRegistrate(d, Stato().ElencoModuli);
  if (!presente) {
    const std::string dettaglio = percorso + "; cartella di lavoro registrata: " + registrata +
                                  (chiavi.empty() ? "" : "; ultime chiavi registrate: " + chiavi);
    FermaAvvio(CausaFallimento::ImpostazioniAssenti, dettaglio,
               percorso + " non c'è, e la cartella di lavoro registrata " + registrata +
                   " contiene un database: nulla viene scaricato né cambiato finché " + Ini() +
                   " non la indica di nuovo");
  }
  const std::string riga = RigaNominata(percorso, PrimaRigaIlleggibileINI(Ini()));
  const std::string dove = riga.empty() ? percorso + ": nessuna riga [GEN] RAvaduvad" : riga;
  FermaAvvio(CausaFallimento::ImpostazioniDanneggiate, dove + "; cartella di lavoro registrata: " + registrata,
             dove + ". [GEN] RAvaduvad non si legge, e la cartella di lavoro registrata " + registrata +
                 " contiene un database: nulla viene scaricato né cambiato finché " + Ini() + " non la indica di nuovo");
}

// Module keys that can no longer be read ([MODULI] that lost its "]", the section or a line
// deleted, the file gone) while the database they belong to is there: the modules would take the
// last five days again, and the maintenance report and the split list would record them a second
// time. A key counts as lost when this program folder has recorded a key of the module and the
// work folder is one it has been updating (or holds one below it), or when a line that names the
// section cannot be read (its "]" lost). A module that never had a key (a first install, a module
// added to the installation, a program folder set up anew on a database) starts from five days
// back as ever.
void ControllaChiaviPerdute(const std::string& percorso, const DatabaseAggiornato& d) {
  const std::string& cartella = Stato().TCartella;
  const auto sezione = LeggiSezioneINI(Ini(), "MODULI");
  // The modules whose key [MODULI] does not give; the file is read again only when there is one.
  std::vector<std::string> senzaChiave;
  for (const std::string& voce : Stato().ElencoModuli)
    if (const std::string modulo = Minuscole(voce); !sezione || !sezione->count(modulo)) senzaChiave.push_back(modulo);
  if (senzaChiave.empty()) return;
  auto illeggibile = PrimaRigaIlleggibileINI(Ini());
  if (illeggibile && Maiuscole(illeggibile->testo).find("MODULI") == std::string::npos) illeggibile.reset();
  // The work folder this program folder has been updating, or one that holds it below (the
  // program folder named in the place of a folder of it).
  const std::string sopra = !cartella.empty() && cartella.back() == '/' ? cartella : cartella + "/";
  const bool elencata =
      CartellaElencata(d, cartella) || std::any_of(d.cartelle.begin(), d.cartelle.end(), [&](const std::string& c) {
        return c.size() > sopra.size() && c.rfind(sopra, 0) == 0;
      });
  std::vector<std::string> perse;
  for (const std::string& modulo : senzaChiave)
    if (illeggibile || (elencata && !d.Chiave(modulo).empty())) perse.push_back(modulo);
  if (perse.empty() || !CartellaConDatabase(cartella)) return;
  std::string elenco;
  for (const std::string& m : perse) elenco += (elenco.empty() ? "" : ", ") + m;
  std::string dettaglio = RigaNominata(percorso, illeggibile);
  dettaglio += (dettaglio.empty() ? percorso + ": " : "; ") + "[MODULI] " + elenco +
               (perse.size() > 1 ? " non si leggono" : " non si legge");
  if (const std::string chiavi = ChiaviRegistrate(d, perse); !chiavi.empty())
    dettaglio += "; ultime chiavi registrate: " + chiavi;
  FermaAvvio(CausaFallimento::ChiaveModuloPerduta, dettaglio,
             dettaglio + ", e il database della cartella di lavoro " + cartella +
                 " c'è: nulla viene scaricato né cambiato finché " + Ini() + " non dà di nuovo le chiavi");
}

}  // namespace

int16_t LeggiInteroImpostazione(const std::string& sezione, const std::string& chiave, int16_t predefinito) {
  return Tipizzato(sezione, chiave, [&] { return LeggiValoreINIInt(Ini(), sezione, chiave, predefinito); });
}

int32_t LeggiLungoImpostazione(const std::string& sezione, const std::string& chiave, int32_t predefinito) {
  return Tipizzato(sezione, chiave, [&] { return LeggiValoreINILong(Ini(), sezione, chiave, predefinito); });
}

void ProteggiFileIni() {
  std::error_code ec;
  std::string percorso = PercorsoCompleto(Ini());
  if (!fs::exists(percorso, ec)) std::ofstream(percorso, std::ios::binary).close();
  fs::permissions(percorso, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

int32_t LinguaImpostata() {
  try {
    if (!LeggiFileIntero(PercorsoCompleto(Ini()))) return 1;
    const std::string testo = LeggiValoreINI(Ini(), "GEN", "Lingua", "1");
    if (testo.find_first_of("0123456789") == std::string::npos ||
        testo.find_first_not_of(" 0123456789") != std::string::npos)
      return 1;
    return LeggiValoreINILong(Ini(), "GEN", "Lingua", 1);
  } catch (...) {
    return 1;
  }
}

void LeggiINI(Form1& form) {
  StatoProgramma& s = Stato();
  // Read whole once first: the engine takes a file it cannot read for an empty one, whose values
  // would then fail one by one as values that are not valid.
  EsitoSistema letto;
  const std::string percorso = PercorsoCompleto(Ini());
  if (!LeggiFileIntero(percorso, &letto) && letto.codice != ENOENT) {
    SegnalaFallimento(CausaFallimento::ImpostazioniIlleggibili, percorso + ": " + letto.descrizione);
    Solleva(75, "LeggiINI", percorso + " non leggibile: " + letto.descrizione);
  }
  // A file holding bytes that are not text is told as damaged before any of its values is taken;
  // then the language: what fails below is told in it.
  DatabaseAggiornato aggiornato;
  LeggiDatabaseAggiornato(aggiornato);
  ControllaTestoImpostazioni(percorso, aggiornato);
  s.LinguaCorrente = LeggiLungoImpostazione("GEN", "Lingua", 1);
  ControllaCartellaDiLavoroPerduta(percorso, aggiornato);
  std::string cartella = LeggiValoreINI(Ini(), "GEN", "RAvaduvad", CartellaProgramma());
  if (!cartella.empty() && (cartella.back() == '/' || cartella.back() == '\\') && cartella.size() > 1)
    cartella.pop_back();
  s.TCartella = cartella;
  ScriviLog("Cartella di lavoro: " + s.TCartella);
  ScriviLog("Cartella programma: " + CartellaProgramma());
  ControllaChiaviPerdute(percorso, aggiornato);
  s.CartellaIntra = s.TCartella + "/Intra";
  s.CartellaIntraTXT = s.TCartella + "/IntraTXT";
  form.ImpostaLingua();
  form.Spunta("MG_ADR", SiNo("GEN", "ADR", true));
  s.EOrdinamento = SiNo("EOD", "EOrdinamento", false);
  form.Spunta("MI_CAscii", SiNo("INTRA", "IAscii", true));
  form.Spunta("MI_CMeta", true);
  s.DebugAttivo = LeggiInteroImpostazione("GEN", "DEBUG", 0) != 0;
  SemaforoDebug();
  int16_t livello = 0;
  if (!s.ModalitaAuthority) {
    livello = LeggiInteroImpostazione("GEN", "PRIORITA", 2);
    if (livello < 0 || livello > 5) {
      ScriviLog("Priorità processo non riconosciuta (" + std::to_string(livello) +
                "), impostata priorità di default (2)");
      ScriviValoreINI(Ini(), "GEN", "PRIORITA", "2");
      ProteggiFileIni();
      livello = 2;
    }
  }
  if (livello != 2) ImpostaPriorita(livello);
  s.ModalitaTalvini = LeggiInteroImpostazione("GEN", "Talvini", 0) != 0;
  if (s.ModalitaTalvini) ScriviLog("Modalità Talvini attivata");
}

void LeggiConnessione() {
  StatoProgramma& s = Stato();
  const std::string& c = s.SezioneConnessione;
  s.ConnTipo = LeggiLungoImpostazione(c, "TYPE", 0);
  s.ConnProxy = LeggiValoreINI(Ini(), c, "PROXYNAME", "");
  s.ConnProxyBypass = LeggiValoreINI(Ini(), c, "PROXYBYPASS", "");
  s.ConnProxyUtente = LeggiValoreINI(Ini(), c, "PROXYUSERNAME", "");
  s.ConnProxyPassword = LeggiValoreINI(Ini(), c, "PROXYPASSWORD", "");
  s.ConnTimeout = LeggiLungoImpostazione(c, "TIMEOUT", 20000);
}

void ScriviINI(Form1& form) {
  StatoProgramma& s = Stato();
  try {
    ProteggiFileIni();
    ScriviValoreINI(Ini(), "GEN", "ADR", form.Spuntata("MG_ADR") ? "1" : "0");
    ScriviValoreINI(Ini(), "GEN", "MW", form.Spuntata("M_ATTIVA_MW") ? "1" : "0");
    // A work folder whose name the settings cannot keep (the program folder, taken by default) is
    // not written: it would be read back as another folder; the next start takes the default again.
    // Nor is one that is not there (its disk not mounted, a name with a blank or quotes around it):
    // the settings keep what they hold, and WKD the last folder that was there.
    if (const std::string motivo = CartellaNonConservabile(s.TCartella); !motivo.empty()) {
      ScriviLog("Cartella di lavoro non salvata: " + motivo);
    } else if (!s.TCartella.empty() && FolderExists(s.TCartella)) {
      ScriviValoreINI(Ini(), "GEN", "RAvaduvad", s.TCartella);
      ScriviValoreRegistro("WKD", s.TCartella);
    }
    ScriviValoreINI(Ini(), "GEN", "Lingua", std::to_string(s.LinguaCorrente));
    ScriviValoreINI(Ini(), "EOD", "UseCloseValue", std::to_string(s.UseCloseValue));
    ScriviValoreINI(Ini(), "INTRA", "IAscii", form.Spuntata("MI_CAscii") ? "1" : "0");
    ScriviValoreINI(Ini(), "INTRA", "IMetastock", "1");
    ScriviValoreINI(Ini(), "GEN", "DEBUG", s.DebugAttivo ? "1" : "0");
    ProteggiFileIni();
  } catch (...) {
    GestioneErrore("ScriviINI");
  }
}

void ImpostaSito(Form1& f) {
  StatoProgramma& s = Stato();
  try {
    ImpostaEdizione(f);
    s.FileLogo = LeggiValoreINI(Ini(), "GEN", "GIF", "Logo.gif");
    s.SitoWeb = LeggiValoreINI(Ini(), "GEN", "Sito", "");
    f.E_Picture1->setToolTip(Q(s.SitoWeb));
    s.MailContatto = LeggiValoreINI(Ini(), "GEN", "Mail", "");
    s.TelContatto = LeggiValoreINI(Ini(), "GEN", "Tel", "");
    s.TestoCopyr = LeggiValoreINI(Ini(), "GEN", "Copyr", "");
    // Layout in twips.
    auto tw = [](int px) { return px * 15; };
    auto metti = [](QWidget* w, int x, int y) { w->move(Twip(x), Twip(y)); };
    metti(f.E_Picture1, tw(f.E_Picture1->x()), f.AltezzaFinestra - tw(f.E_Picture1->height()) - 1290);
    int a = tw(f.E_Elenco->x());
    int top = tw(f.E_Elenco->y());
    if (s.EdizionePartner) {
      f.AltezzaFinestra = 5655;
      f.Area->setFixedSize(f.Area->width(), Twip(f.AltezzaFinestra - 1035));
      metti(f.ucDownloadDati, tw(f.ucDownloadDati->x()), 1080);
      metti(f.ucAggiornamentoManuale, tw(f.ucAggiornamentoManuale->x()), 1080 + 1230);
      top -= 300;
    }
    metti(f.E_Elenco, a, top);
    metti(f.E_listFILE, a, top + 240);
    metti(f.E_LNFile, a, top + 1620);
    f.ProgressBar1->setGeometry(Twip(a), Twip(tw(f.E_LNFile->y()) + 300), f.E_listFILE->width(),
                                f.ProgressBar1->height());
    metti(f.ImgBRIXTrader, a, tw(f.ImgBRIXTrader->y()));
    metti(f.E_UltimoAggiornamento, a, tw(f.ProgressBar1->y()) + 300);
    metti(f.TLastTime, tw(f.E_UltimoAggiornamento->width()) + a + 45, tw(f.E_UltimoAggiornamento->y()));
    f.setFixedSize(f.sizeHint());
    metti(f.E_Picture1, LeggiValoreINILong(Ini(), "COOR", "lox", 180), tw(f.E_Picture1->y()));
    int32_t mwc = LeggiValoreINILong(Ini(), "COOR", "mwc", 0);
    if (mwc != 0) {
      QPalette p = f.Area->palette();
      p.setColor(QPalette::Window, ColoreVB(mwc));
      f.Area->setPalette(p);
    }
    int32_t mwl = LeggiValoreINILong(Ini(), "COOR", "mwl", 0);
    if (mwl != 0)
      for (QLabel* l : f.Area->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ColoreVB(mwl));
        l->setPalette(p);
      }
    std::string mwi = LeggiValoreINI(Ini(), "COOR", "mwi", "");
    if (!mwi.empty()) {
      std::string icona = PercorsoCompleto(mwi);
      if (FileExists(icona)) f.setWindowIcon(QIcon(Q(icona)));
    }
    ImpostaIcona(f.windowIcon(), &f);
    // [COOR] about names the About box's picture; the About box reads it when it comes.
    Cedi();
    s.AttivaMW = LeggiValoreINILong(Ini(), "GEN", "MW", 1) != 0;
    f.Spunta("M_ATTIVA_MW", s.AttivaMW);
    s.EliminaTemporanei = LeggiValoreINILong(Ini(), "GEN", "FILE_TEMPO", 0) != 0;
    f.Spunta("M_ELIMINA_FILE_TEMPO", s.EliminaTemporanei);
  } catch (...) {
    GestioneErrore("ImpostaSito");
  }
}

void ImpostaIcona(const QIcon& icona, QWidget* finestra) {
  if (!finestra) return;
  QWidget* ultimo = nullptr;
  for (QWidget* w = finestra->parentWidget(); w; w = w->parentWidget()) ultimo = w;
  if (ultimo)
    ultimo->setWindowIcon(icona);
  else
    QApplication::setWindowIcon(icona);
}

void UltimoAggiornamento(Form1& form, bool salva) {
  std::string testo;
  if (salva) {
    testo = QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm").toStdString();
    ScriviValoreINI(Ini(), "GEN", "LastTime", testo);
    ProteggiFileIni();
  } else {
    testo = LeggiValoreINI(Ini(), "GEN", "LastTime", "");
    if (testo.empty()) testo = "---";
  }
  form.TLastTime->setText(Q(testo));
}
