#include "ui/mMain.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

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
#include "services/Riepilogo.h"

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
      std::string a = Minuscole(argomenti[i]);
      if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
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
  // Taken first, so that no program started from here inherits the request.
  const bool avvioNascosto = PrendiRichiestaFinestraNascosta();
  ImpostaAvviatoDaUpdater(PrendiAvvioDaUpdater());
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  // The buttons of the boxes follow the language of the main window.
  DomandeQt domandeQt([] { return Stato().LinguaCorrente; });
  DomandeSenzaSchermo domandeMute([](const std::string& riga) { ScriviLog(riga); });
  ImpostaDomande(SchermoDisponibile() ? static_cast<IDomande*>(&domandeQt) : &domandeMute);

  StatoProgramma& s = Stato();
  std::unique_ptr<Form1> form;
  try {
    const std::string programma = NomeEseguibile();
    s.NomeLog = programma + ".log";
    s.NomeIni = programma + ".ini";
    s.SezioneConnessione = "CONNECTION";
    ControllaFileLog();
    ScriviLog(" ");
    ScriviLog("Start program at " + DataOraGenerale() + " v" + VersioneProgramma());
    std::vector<std::string> argomenti(argv + 1, argv + argc);
    s.RigaComando = UnisciArgomenti(argomenti);
    std::vector<std::string> ignoti;
    s.ModalitaAutomatica = FiltraAgg(argomenti, &ignoti);
    for (const std::string& a : ignoti) ScriviLog("Argomento sconosciuto: " + a);
    // A mistyped option would otherwise leave an invisible window waiting for the inactivity close.
    if (!ignoti.empty() && !SchermoDisponibile() && !s.ModalitaAutomatica && !s.ModalitaSetup && !avvioNascosto) {
      ScriviLog("Nessuno schermo disponibile: il programma termina");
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
      if (!s.ModalitaAutomatica) return 0;
      SegnalaFallimento(CausaFallimento::SecondaIstanza);
      ScriviRiepilogoFallimenti();
      return 1;
    }
    LeggiInstallazione();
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
    s.AvviaIE = LeggiValoreINIInt(s.NomeIni, s.SezioneConnessione, "IE", 0) != 0;
    // The program got through its start-up: an updater watching this start hears it, and in an
    // automatic run (which a hidden window makes) waits for the end of its cycle.
    SegnalaAvvioRiuscito(s.ModalitaAutomatica || s.ModalitaSetup || !form->isVisible());
    form->Procedi();
  } catch (...) {
    auto e = ErroreCorrente();
    ScriviLog(e ? e->Descrizione : "Errore");
    return 1;
  }
  return app.exec();
}
