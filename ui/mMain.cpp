#include "ui/mMain.h"

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "platform/Sistema.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "ui/Form1.h"
#include "ui/Impostazioni.h"
#include "ui/mDownload.h"
#include "services/Installazione.h"
#include "services/mHTTP.h"
#include "services/mInterfaccia.h"
#include "services/mWindows.h"
#include "platform/FileSystem.h"
#include "platform/Processi.h"
#include "services/RigaComando.h"
#include "services/Filess.h"
#include "services/ProvaVersione.h"
#include "services/Riepilogo.h"
#include "update/ChiaveProvata.h"
#include "update/FileAggiornamento.h"
#include "services/Linguaggio.h"

namespace {

// The text between the first double quote and the next one (the rest when there is no second);
// the text unchanged when it holds no quote.
std::string SenzaVirgolette(const std::string& t) {
  size_t a = t.find('"');
  if (a == std::string::npos) return t;
  size_t b = t.find('"', a + 1);
  return t.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The user's name: USERNAME, else USER, else LOGNAME, else the account name of the user id (a
// start by cron or systemd may set none of the three); empty when there is none at all.
std::string NomeUtente() {
  for (const char* nome : {"USERNAME", "USER", "LOGNAME"}) {
    const char* v = std::getenv(nome);
    if (v && *v) return v;
  }
  return NomeAccount(UtenteCorrente());
}

// The options and what each does, in the language given (English 2, French 4, Italian otherwise):
// the answer to --help, and what follows an unknown option.
std::string TestoUso(const std::string& programma, int32_t lingua = 1) {
  const std::string log = CartellaProgramma() + "/" + programma + ".log\n";
  if (lingua == 2)
    return "Usage: " + programma + " [-agg | -setup | -confermachiave] [-exe=<program>]\n"
           "  (no option)        opens the main window\n"
           "  -agg               automatic run, as cron starts it: one download cycle and the\n"
           "                     update after it, then it ends; status 0 when every step\n"
           "                     succeeded, otherwise 1, and on standard error what failed and\n"
           "                     what to do\n"
           "  -setup             first run after the install: registers in the user's crontab\n"
           "                     the runs with -agg at 09:15, 13:30 and 18:30, writes their\n"
           "                     lines, then makes an automatic run\n"
           "  -confermachiave    confirms that ChiaveCodifica in Installazione.ini is exactly the\n"
           "                     key the provider gave, as Yes to the window's \"Chiave di\n"
           "                     codifica\" question does, then ends: the next run applies the\n"
           "                     text files waiting and passes over the damaged lines\n"
           "  -exe=<program>     program started at the end of an update in which nothing failed\n"
           "  --help, -h, -?     this help\n"
           "The log: " + log;
  if (lingua == 4)
    return "Usage: " + programma + " [-agg | -setup | -confermachiave] [-exe=<programme>]\n"
           "  (aucune option)    ouvre la fenêtre principale\n"
           "  -agg               exécution automatique, comme cron la lance: un cycle de\n"
           "                     téléchargement et la mise à jour qui le suit, puis il se termine;\n"
           "                     état 0 si chaque étape a réussi, sinon 1, et sur la sortie\n"
           "                     d'erreur ce qui a échoué et ce qu'il faut faire\n"
           "  -setup             première exécution après l'installation: enregistre dans le\n"
           "                     crontab de l'utilisateur les exécutions avec -agg de 09:15, 13:30\n"
           "                     et 18:30, en écrit les lignes, puis fait une exécution automatique\n"
           "  -confermachiave    confirme que ChiaveCodifica de Installazione.ini est exactement la\n"
           "                     clé donnée par le fournisseur, comme le Oui de la question \"Chiave\n"
           "                     di codifica\" de la fenêtre, puis se termine: l'exécution suivante\n"
           "                     applique les fichiers texte en attente et passe les lignes abîmées\n"
           "  -exe=<programme>   programme lancé à la fin d'une mise à jour où rien n'a échoué\n"
           "  --help, -h, -?     cette aide\n"
           "Le journal: " + log;
  return "Uso: " + programma + " [-agg | -setup | -confermachiave] [-exe=<programma>]\n"
         "  (nessuna opzione)  apre la finestra principale\n"
         "  -agg               esecuzione automatica, come la avvia cron: un ciclo di download e\n"
         "                     l'aggiornamento che lo segue, poi termina; stato 0 se ogni passo è\n"
         "                     riuscito, altrimenti 1, e sullo standard error che cosa non è\n"
         "                     riuscito e che cosa fare\n"
         "  -setup             prima esecuzione dopo l'installazione: registra nel crontab\n"
         "                     dell'utente le esecuzioni con -agg delle 09:15, 13:30 e 18:30, ne\n"
         "                     scrive le righe, poi fa un'esecuzione automatica\n"
         "  -confermachiave    conferma che ChiaveCodifica in Installazione.ini è esattamente\n"
         "                     quella data dal fornitore, come il Sì della finestra \"Chiave di\n"
         "                     codifica\", poi termina: la prossima esecuzione applica i file di\n"
         "                     testo in attesa e tralascia le righe danneggiate\n"
         "  -exe=<programma>   programma avviato alla fine di un aggiornamento senza errori\n"
         "  --help, -h, -?     questo aiuto\n"
         "Il log: " + log;
}

// The refusal of an unknown option on standard error, in the language given.
std::string ArgomentoSconosciuto(const std::string& argomento, int32_t lingua) {
  const char* testo = lingua == 2 ? "Unknown argument: " : lingua == 4 ? "Argument inconnu: " : "Argomento sconosciuto: ";
  return testo + argomento + "\n";
}

// Why this user cannot create files in the folder (the system's reason), empty when it can.
std::string CartellaNonScrivibile(const std::string& cartella) {
  if (::access(cartella.c_str(), W_OK | X_OK) == 0) return "";
  return std::strerror(errno);
}

// Takes the option out of the arguments; true when it was there.
bool TogliOpzione(std::vector<std::string>& argomenti, const std::string& opzione) {
  const size_t prima = argomenti.size();
  std::erase_if(argomenti, [&](const std::string& a) { return Opzione(a) == opzione; });
  return argomenti.size() != prima;
}

// "-confermachiave": the key of Installazione.ini proven whole, as Yes to the window's question
// proves it, for a machine without a display. The status: 0 when the settings keep it.
int ConfermaChiaveDaComando() {
  if (Stato().ChiaveCodifica.empty()) {
    SegnalaFallimento(CausaFallimento::Installazione, "ChiaveCodifica");
    ScriviRiepilogoFallimenti();
    return 1;
  }
  // A key of another shape is no key of the service, whatever the user says of it.
  if (const std::string difetto = DifettoChiaveCodifica(Stato().ChiaveCodifica); !difetto.empty()) {
    ScriviLog("ChiaveCodifica non confermata: non è di 49 lettere minuscole (" +
              DifettoChiaveCodifica(Stato().ChiaveCodifica, 1) + ")");
    SegnalaFallimento(CausaFallimento::ChiaveMalformata, difetto);
    ScriviRiepilogoFallimenti();
    return 1;
  }
  if (!ConfermaChiaveCodifica("dall'utente con -confermachiave: il prossimo aggiornamento applica i file")) {
    ScriviLog("ChiaveCodifica non confermata: " + Stato().NomeIni + " non scritto");
    SegnalaFallimento(ImpostazioniScrivibili(Stato().NomeIni) ? CausaFallimento::CartellaProgramma
                                                              : CausaFallimento::ImpostazioniNonScrivibili,
                      PercorsoCompleto(Stato().NomeIni));
    ScriviRiepilogoFallimenti();
    return 1;
  }
  std::printf("%s\n", TestoLingua(164).c_str());
  return 0;
}

}  // namespace

std::vector<std::string> DividiRigaComando(const std::string& riga) {
  std::vector<std::string> parti;
  std::string corrente;
  bool virgolette = false, presente = false;
  for (char c : riga) {
    if (c == '"') virgolette = !virgolette;
    if ((c == ' ' || c == '\t') && !virgolette) {
      if (presente) parti.push_back(corrente);
      corrente.clear();
      presente = false;
      continue;
    }
    corrente += c;
    presente = true;
  }
  if (presente) parti.push_back(corrente);
  return parti;
}

bool FiltraAgg(const std::vector<std::string>& argomenti, std::vector<std::string>* ignoti) {
  StatoProgramma& s = Stato();
  bool agg = false;
  try {
    s.ProgrammaDaAvviare.clear();
    s.ModalitaSetup = false;
    for (size_t i = 0; i < argomenti.size(); ++i) {
      const std::string a = Opzione(argomenti[i]);
      if (a == "-agg") {
        agg = true;
      } else if (a == "-setup") {
        s.ModalitaSetup = true;
      } else if (a.rfind("-exe=", 0) == 0) {
        std::string valore = SenzaVirgolette(argomenti[i].substr(5));
        if (valore.empty() && argomenti[i].size() == 5 && i + 1 < argomenti.size() && !argomenti[i + 1].empty() &&
            argomenti[i + 1][0] != '-')
          valore = SenzaVirgolette(argomenti[++i]);
        s.ProgrammaDaAvviare = valore;
      } else if (ignoti) {
        ignoti->push_back(argomenti[i]);
      }
    }
  } catch (...) {
    GestioneErrore("FiltraAgg");
  }
  return agg;
}

bool FiltraAgg(const std::string& rigaComando, std::vector<std::string>* ignoti) {
  return FiltraAgg(DividiRigaComando(rigaComando), ignoti);
}

int Main(int argc, char** argv) {
  StatoProgramma& s = Stato();
  // A new version on trial runs from the file of its download, and is the program all the same:
  // its log, settings and running copies are the program's.
  if (const std::string nome = NomeDelProgramma(NomeEseguibile()); nome != NomeEseguibile()) ImpostaNomeEseguibile(nome);
  const std::string programma = NomeEseguibile();
  if (ChiedeAiuto(std::vector<std::string>(argv + 1, argv + argc))) {
    // In the language of the settings, as the refusal of an unknown option; only read, nothing
    // written.
    s.NomeIni = programma + ".ini";
    std::fputs(TestoUso(programma, LinguaImpostata()).c_str(), stdout);
    return 0;
  }
  // A trial of a new version that a killed updater or a stopped machine left open is ended before
  // anything else runs; the program's name held the version in use all along. A program that is
  // not the file under the program's name and not on trial (the file of an ended trial, or the old
  // program after the installation of a version that had passed) runs that file in its place, with
  // the same arguments and environment.
  CartellaProgramma();
  const EsitoRipristino ripristino = RipristinaProvaInterrotta(true);
  if (!ripristino.riga.empty()) {
    AccodaAlFile(PercorsoCompleto(programma + ".log"), AWindows1252(ripristino.riga) + "\r\n");
    if (ripristino.tipo == EsitoRipristino::Tipo::NonRiuscita) std::fprintf(stderr, "%s\n", ripristino.riga.c_str());
  }
  if (ripristino.tipo != EsitoRipristino::Tipo::InCorso && EseguibileSostituito(programma)) {
    const EsitoSistema e = SostituisciProcesso(CartellaProgramma() + "/" + programma,
                                               std::vector<std::string>(argv + 1, argv + argc));
    const std::string riga = "Impossibile avviare " + CartellaProgramma() + "/" + programma + ": " + e.descrizione;
    AccodaAlFile(PercorsoCompleto(programma + ".log"), AWindows1252(riga) + "\r\n");
    std::fprintf(stderr, "%s: %s.\nAvviare %s a mano.\n", programma.c_str(), riga.c_str(), programma.c_str());
    return 1;
  }
  ImpostaProvaInterrotta(ripristino.tipo == EsitoRipristino::Tipo::Annullata ||
                         ripristino.tipo == EsitoRipristino::Tipo::Ripristinata);
  // The channel to an updater watching this start is taken before any program is started.
  AvviatoSottoSorveglianza();
  // Taken first, so that no program started from here inherits the request.
  const bool avvioNascosto = PrendiRichiestaFinestraNascosta();
  ImpostaAvviatoDaUpdater(PrendiAvvioDaUpdater());
  s.NomeLog = programma + ".log";
  s.NomeIni = programma + ".ini";
  s.SezioneConnessione = "CONNECTION";
  // An automatic run tells how it went by its exit status and its standard error, which cron mails:
  // the toolkit's notices (a hidden window that cannot be raised, ...) go to the log.
  std::vector<std::string> argomenti(argv + 1, argv + argc);
  // Confirming the key opens no window: it is the way of a machine without a display.
  const bool confermaChiave = TogliOpzione(argomenti, "-confermachiave");
  if (avvioNascosto || FiltraAgg(argomenti) || s.ModalitaSetup || confermaChiave)
    DirottaMessaggiQt([](const std::string& testo) { ScriviLog("Qt: " + testo); });
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  // The program's name, also for a version on trial run from the file of its download.
  QApplication::setApplicationName(QString::fromStdString(programma));
  InstallaEventiQt();
  // The buttons of the boxes follow the language of the main window.
  DomandeQt domandeQt([] { return Stato().LinguaCorrente; });
  DomandeSenzaSchermo domandeMute([](const std::string& riga) { ScriviLog(riga); });
  ImpostaDomande(SchermoDisponibile() ? static_cast<IDomande*>(&domandeQt) : &domandeMute);

  std::unique_ptr<Form1> form;
  try {
    ControllaFileLog();
    ScriviLog(" ");
    ScriviLog("Start program at " + DataOraGenerale() + " v" + VersioneProgramma());
    s.RigaComando = UnisciArgomenti(argomenti);
    std::vector<std::string> ignoti;
    s.ModalitaAutomatica = FiltraAgg(argomenti, &ignoti);
    // What the program says before its settings are loaded (the refusal of an unknown option, the
    // summary of a second copy, an unwritable program folder) is in the user's language.
    s.LinguaCorrente = LinguaImpostata();
    // A mistyped option is refused at once, whoever started the program: run without it, a
    // scheduled run would do something else than asked, or leave an invisible window waiting.
    if (!ignoti.empty()) {
      for (const std::string& a : ignoti) {
        ScriviLog("Argomento sconosciuto: " + a);
        std::fputs(ArgomentoSconosciuto(a, s.LinguaCorrente).c_str(), stderr);
      }
      std::fputs(TestoUso(programma, s.LinguaCorrente).c_str(), stderr);
      return 1;
    }
    if (SistemaOperativoVecchio()) {
      ScriviLog("Sistema operativo vecchio: " + SistemaOperativo());
    } else if (NomeUtente().empty()) {
      ScriviLog("Authority mode...");
      s.ModalitaAuthority = true;
    }
    form = std::make_unique<Form1>();
    if (IstanzaGiaAttiva()) {
      MostraMessaggio(programma, "Un'istanza di " + programma + " è già attiva, controllare");
      // An updater watching this start hears that the refusal is no fault of the version.
      SegnalaIstanzaRifiutata();
      // Every automatic run fails here, the setup run and a hidden start included.
      if (!s.ModalitaAutomatica && !s.ModalitaSetup && !avvioNascosto && !confermaChiave) return 0;
      SegnalaFallimento(CausaFallimento::SecondaIstanza);
      ScriviRiepilogoFallimenti();
      return 1;
    }
    // Everything the program writes (settings, log, downloads, the update files' journal) goes
    // into its folder: one that cannot be written is named at once, before any step fails on it.
    if (const std::string motivo = CartellaNonScrivibile(CartellaProgramma()); !motivo.empty()) {
      const std::string riga = "La cartella del programma " + CartellaProgramma() + " non è scrivibile (" + motivo + ")";
      ScriviLog(riga);
      SegnalaFallimento(CausaFallimento::CartellaProgramma, CartellaProgramma() + ": " + motivo);
      if (s.ModalitaAutomatica || s.ModalitaSetup || avvioNascosto || confermaChiave || !SchermoDisponibile()) {
        ScriviRiepilogoFallimenti();
        return 1;
      }
      Domande().Messaggio(programma, riga + ": impostazioni, log e download non si possono scrivere.",
                          IconaMessaggio::Critico);
    }
    LeggiInstallazione();
    if (confermaChiave) return ConfermaChiaveDaComando();
    // Errors handled from here on are also reported to the service, while a server is known.
    InstallaReporterHTTP();
    form->ImpostaServiziFornitore();
    form->Timer1->start();
    form->Timer2->start();
    s.PrimaInstallazione = false;
    s.UseCloseValue = 0;
    s.ProcessoInCorso = false;
    LeggiINI(*form);
    LeggiConnessione();
    form->Timer1->setInterval(1500);
    // A start that asks for a hidden window leaves it hidden, and so does an automatic run ("-agg"
    // or "-setup") without a display: nobody could answer a notice shown on the offscreen platform.
    // The first activation then finds the window hidden.
    if (!avvioNascosto && !((s.ModalitaAutomatica || s.ModalitaSetup) && !SchermoDisponibile())) {
      form->show();
      Cedi();
    }
    s.AvviaIE = LeggiInteroImpostazione(s.SezioneConnessione, "IE", 0) != 0;
    // The program got through its start-up: an updater watching this start hears it, and in an
    // automatic run (which a hidden window makes) waits for the end of its cycle.
    SegnalaAvvioRiuscito(s.ModalitaAutomatica || s.ModalitaSetup || !form->isVisible());
    // An automatic run asks each server once: a server that does not answer costs one time-out.
    if (s.ModalitaAutomatica || s.ModalitaSetup || !form->isVisible()) RicordaSondeServer(true);
    form->Procedi();
  } catch (...) {
    // One log line, the error's description; the summary says what failed (a setting names itself).
    auto e = ErroreCorrente();
    const std::string descrizione = e ? e->Descrizione : "Errore";
    ScriviLog(descrizione);
    if (FallimentiRegistrati().empty()) SegnalaFallimento(CausaFallimento::Altro, descrizione);
    ScriviRiepilogoFallimenti();
    return 1;
  }
  return app.exec();
}
