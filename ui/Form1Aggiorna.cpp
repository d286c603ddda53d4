// The update run of the main window: it applies what the download cycle left in the program
// folder, first the text update files to the end-of-day database, then the binary update files to
// the intraday stores, deleting each file once it has been applied, and ends with a log line of
// the elapsed time, a notice, the end sound and the start of the "-exe=" program.
//
// Behaviour worth knowing:
// - What becomes of each file (applied as one transaction and removed, kept, set aside, rolled
//   back) is decided by update/FileAggiornamento.h; this run hands the files over one by one, in
//   the order text files then binary ones, and shows and counts the outcomes.
// - The stop button, like the end of the program asked for during the run, asks the run to stop
//   after the file being applied, and a stop asked for before the first file applies none.
// - A file that could not be applied now (a store could not be written) ends the run with its
//   error text: the files after it would otherwise be applied before it.
// - A run that was stopped (the stop button, the end of the program, a file not applied now) ends
//   with "Aggiornamento dati interrotto". One that went through its files but kept or set aside
//   some, or applied one without lines that could never be applied, ends with "Si è verificato un errore durante l'aggiornamento" in the status bar and the
//   log, after the boxes that said why: never with "Aggiornamento completato".
// - The notice on the key's letters not yet proven (once per key, update/FileAggiornamento.h) is
//   shown when it is told in a box that does not hold the run, and stays in the status bar after
//   the run's end text.
// - Every failure of an automatic run marks the cycle as failed (exit status 1) with its cause.
// - The "-exe=" program starts only after a run that updated the data, one in which nothing failed
//   (an automatic run then ends with status 0): after a failure (a file kept, set aside or applied
//   without some lines, an archive not received, a No to the outdated program, no work folder) it
//   would work on a database without the day, so the log says that it was not started. A run that
//   stopped on a file it could not apply ends, as one that met an error, without the end sound.
// - With the market-watch option a finished run opens the market watch once the busy state is
//   cleared, since the watch does not load the folder list while a process runs; the watch then
//   takes the focus at the end.
// - No run starts while the instrument tree is being built: the build empties the folder list.
// - The end sound is played by paplay or aplay, started detached when one is present; the run does
//   not wait for it.
#include "ui/Form1Aggiorna.h"

#include <utility>

#include <QApplication>
#include <QProcess>
#include <filesystem>

#include "database/EOD_Master.h"
#include "database/mDatabase.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "services/Riepilogo.h"
#include "ui/Form1.h"
#include "ui/CartellaDiLavoro.h"
#include "ui/Impostazioni.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"
#include "ui/mMain.h"
#include "update/EOD_Elab.h"
#include "update/ID_Elab.h"
#include "update/FileAggiornamento.h"

namespace fs = std::filesystem;

namespace {

// True when the stop was asked for (the button, or the end of the program).
bool StopChiesto() { return Stato().StopAggiornamento || Stato().ChiusuraRichiesta; }

// Turns a stop asked for into the end of the run, at a point between files; true when the run
// is no longer on.
bool CorsaFermata() {
  StatoProgramma& s = Stato();
  if (s.AggiornamentoInCorso && StopChiesto()) s.AggiornamentoInCorso = false;
  return !s.AggiornamentoInCorso;
}

// After a run that failed: the log says that the "-exe=" program, when there is one, was not started.
void ProgrammaFinaleNonAvviato() {
  const StatoProgramma& s = Stato();
  if (!s.ProgrammaDaAvviare.empty())
    ScriviLog("Programma " + s.ProgrammaDaAvviare +
              " non avviato: l'esecuzione non è riuscita, i dati non sono aggiornati per intero");
}

// The "-exe=" program after a run in which nothing failed.
void ProgrammaFinaleSeAggiornato() {
  if (!Stato().CicloFallito) AvviaProgrammaFinale();
  else ProgrammaFinaleNonAvviato();
}

}  // namespace

bool EseguiProcesso(const std::string& sProcesso, bool bAspetta, std::string* motivo) {
  try {
    std::string programma;
    std::vector<std::string> argomenti;
    if (!sProcesso.empty() && FileExists(sProcesso)) {
      programma = sProcesso;
    } else {
      argomenti = DividiRigaComando(sProcesso);
      if (argomenti.empty()) throw Errore(53, "EseguiProcesso", "Programma non indicato");
      programma = argomenti.front();
      argomenti.erase(argomenti.begin());
      if (programma.find('/') == std::string::npos) programma = TrovaNelPercorso(programma);
      if (programma.empty()) throw Errore(53, "EseguiProcesso", "Programma non trovato");
    }
    if (!bAspetta) {
      EsitoSistema esito = AvviaStaccato(programma, argomenti);
      if (!esito) SollevaSistema(esito, "EseguiProcesso");
      return true;
    }
    QProcess processo;
    QStringList lista;
    for (const std::string& a : argomenti) lista << QString::fromStdString(a);
    // The program gets the limit of open files this one started with, not the update run's own.
    processo.setChildProcessModifier([] { RipristinaLimiteDescrittori(); });
    processo.start(QString::fromStdString(programma), lista);
    if (!processo.waitForStarted()) throw Errore(53, "EseguiProcesso", "Avvio non riuscito");
    while (processo.state() != QProcess::NotRunning) {
      ScriviStato(DataOraGenerale());
      Cedi();
      processo.waitForFinished(100);
    }
    return true;
  } catch (...) {
    ScriviLog("Errore: EseguiProcesso --> " + sProcesso);
    if (motivo) {
      auto e = ErroreCorrente();
      *motivo = e ? e->Descrizione : std::string("errore");
    }
    return false;
  }
}

void AvviaProgrammaFinale() {
  const std::string programma = Stato().ProgrammaDaAvviare;
  if (programma.empty()) return;
  std::string motivo;
  if (!EseguiProcesso(programma, false, &motivo))
    SegnalaFallimento(CausaFallimento::ProgrammaFinale, programma + ": " + motivo);
}

void Form1::Suona(const std::string& ss, bool) {
  const std::string file = PercorsoCompleto(ss + ".wav");
  if (!FileExists(file)) return;
  for (const char* lettore : {"paplay", "aplay"}) {
    std::string percorso = TrovaNelPercorso(lettore);
    if (percorso.empty()) continue;
    std::vector<std::string> argomenti;
    if (std::string(lettore) == "aplay") argomenti.push_back("-q");
    argomenti.push_back(file);
    AvviaStaccato(percorso, argomenti);
    return;
  }
}

void Form1::ucAggiornamentoManuale_Click() {
  ScriviLog("Premuto tasto Aggiornamento Manuale: " + DataOraGenerale());
  // After a download cycle that did not update by itself, this update run completes the cycle.
  StatoProgramma& s = Stato();
  const bool fallitoPrima = s.CicloFallito, dopoDownload = std::exchange(scaricatoIntero_, false);
  s.CicloFallito = false;
  if (dopoDownload) SegnalaCicloIniziato();
  E_PBAggiorna_Click();
  if (dopoDownload) CicloInFinestraConcluso(!s.CicloFallito && !s.ChiusuraRichiesta);
  s.CicloFallito = s.CicloFallito || fallitoPrima;
}

void Form1::E_PBAggiorna_Click() {
  StatoProgramma& s = Stato();
  ContatoreInattivita = 0;

  auto passiFinali = [&] {
    Suona("fine", true);
    ProgrammaFinaleSeAggiornato();
    if (s.Interattivo && !s.AttivaMW && isVisible()) activateWindow();
    if (s.AttivaMW) {
      frmMarketWatch* mw = MarketWatchAperto();
      if (mw && mw->isVisible()) {
        mw->raise();
        mw->activateWindow();
      }
    }
  };

  if (TCartella().empty()) {
    MostraErrore("Impostare la cartella di lavoro");
    SegnalaFallimento(CausaFallimento::CartellaLavoro);
    passiFinali();
    return;
  }
  if (!s.AggiornamentoInCorso && RifiutaDuranteAlbero("Aggiornamento manuale")) return;
  if (s.AggiornamentoInCorso) {
    ScriviLog("Stop aggiornamento!");
    s.StopAggiornamento = true;
    ucAggiornamentoManuale->setVisible(false);
    return;
  }
  // Nothing is extracted or applied into a work folder that is gone or no longer holds its
  // database; the check said why.
  if (!CartellaDiLavoroUtilizzabile()) return;

  bool eseguiFinali = false;
  bool apriMarketWatch = false;
  EseguiProcesso([&] {
    bool incompleto = false;  // a file was kept or set aside: the run does not end as complete
    bool fermataPerErrore = false;  // a file could not be applied now: the run stopped there
    bool soloTralasciate = true;  // ... or only applied without lines that can never be applied
    std::string tralasciate;      // those files and how many lines each, for the status bar
    std::string avvisoChiave;     // the notice on the key's letters not yet proven, told this run
    try {
      const uint32_t inizio = ContaTick();
      ScriviLog("Inizio processo di aggiornamento...." + DataOraGenerale());
      UnzippaTutto();
      if (!s.ProgrammaAggiornato &&
          !Domande().ChiediConIcona(TipoDomanda::ProgrammaObsoleto, TestoLingua(17), TestoLingua(16),
                                    IconaMessaggio::Avviso)) {
        SegnalaFallimento(CausaFallimento::Altro, "versione del programma non aggiornata");
        ScriviStato("");
        s.ProcessoInCorso = false;
        AbilitaComandi();
        eseguiFinali = true;
        return;
      }
      UltimoAggiornamento(*this, true);
      s.StopAggiornamento = s.ChiusuraRichiesta;
      s.AggiornamentoInCorso = true;
      s.TotaleByteEOD = CaricaListFile();
      // Days to apply again under a corrected key are work even without an update file waiting.
      if (s.TotaleByteEOD < 1 && s.TotaleByteHEX < 1 && !RiapplicazioneDaFare()) {
        if (!s.ModalitaAutomatica) MostraErrore(TestoLingua(1) + TestoLingua(2));
        s.AggiornamentoInCorso = false;
        Suona("fine", true);
        ProgrammaFinaleSeAggiornato();
        return;
      }
      s.ProcessoInCorso = true;
      AbilitaComandi();
      setCursor(Qt::WaitCursor);
      ucAggiornamentoManuale->setVisible(true);
      ucAggiornamentoManuale->setCaption("Stop");
      s.AggiornaFileMetastock = Spuntata("MI_CMeta");
      s.AggiornaFileASCII = Spuntata("MI_CAscii");

      // One loop for every file, text files first: update/ decides what becomes of each; here it
      // is shown and counted. A stop asked for takes effect between files.
      {
        CorsaAggiornamento corsa;
        bool faseTesto = false, faseBinaria = false;
        while (!CorsaFermata()) {
          std::optional<FileInAttesa> f = corsa.Prossimo();
          if (!f || CorsaFermata()) break;
          if (f->testo && !faseTesto) {
            faseTesto = true;
            if (!s.ModalitaTalvini) {
              s.PBTotale = static_cast<float>(s.TotaleByteEOD);
              PBInizializza(BarraPrincipale());
              s.PBValore = 0;
            }
          } else if (!f->testo && !faseBinaria) {
            faseBinaria = true;
            if (faseTesto && !s.ModalitaTalvini) PBReset(BarraPrincipale());
            s.PBTotale = static_cast<float>(s.TotaleByteHEX) + 100;
            s.PBValore = 0;
            PBInizializza(BarraPrincipale());
          }
          const std::string didascalia = TestoLingua(12) + f->nome;
          E_LNFile->setText(QString::fromStdString(didascalia));
          // A file its phase refused before its turn (the log said why) is not announced after it.
          if (!corsa.RifiutatoSenzaLettura(*f))
            ScriviLog(f->testo ? didascalia + " - " + std::to_string(f->dimensione) : didascalia);
          ContatoreInattivita = 0;
          const RisultatoFile r = corsa.Applica(*f);
          ContatoreInattivita = 0;
          if (r.esito == EsitoApplicazione::Trattenuto || r.esito == EsitoApplicazione::MessoDaParte ||
              r.esito == EsitoApplicazione::ApplicatoInParte)
            incompleto = true;
          if (r.esito == EsitoApplicazione::ApplicatoInParte)
            tralasciate += (tralasciate.empty() ? "" : ", ") + f->nome + ": " + std::to_string(r.tralasciate);
          else if (r.esito != EsitoApplicazione::Applicato)
            soloTralasciate = false;
          // A file not applied now would be applied after the files behind it: the run stops.
          if (r.esito == EsitoApplicazione::NonApplicato) {
            s.AggiornamentoInCorso = false;
            fermataPerErrore = true;
          }
          s.TotaleByteEOD = CaricaListFile();
        }
        avvisoChiave = corsa.AvvisoChiave();
        PBReset(BarraPrincipale());
      }

      // Closing.
      ucAggiornamentoManuale->setCaption(QString::fromStdString(TestoLingua(7)));
      unsetCursor();
      s.TotaleByteEOD = CaricaListFile();
      ScriviLog("Fine processo di aggiornamento " + DataOraGenerale() + " - Tempo impiegato: " +
                TempoTrascorso(static_cast<int32_t>(ContaTick() - inizio), false));
      if (s.EliminaTemporanei) {
        std::string tutta;
        EliminaFileTempo(tutta);
      }
      std::string statoFinale;
      if (CorsaFermata()) {
        MostraErrore(TestoLingua(14));
      } else if (incompleto) {
        // Lines passed over (the user may have chosen so, confirming the key) are named as such.
        statoFinale = soloTralasciate && !tralasciate.empty() ? "" : TestoLingua(13);
        if (!tralasciate.empty()) statoFinale += (statoFinale.empty() ? "" : " - ") + TestoLingua(163) + tralasciate;
        ScriviLog("ERRORE: " + statoFinale);
      } else if (!s.ModalitaAutomatica || s.ModalitaSetup) {
        if (s.AttivaMW) apriMarketWatch = true;
        else MostraMessaggio("OK", TestoLingua(15));
      }
      // The notice on the key stays in the status bar after the run's end text.
      if (!avvisoChiave.empty()) statoFinale += (statoFinale.empty() ? "" : " - ") + avvisoChiave;
      PuntatoreSalvato = Qt::ArrowCursor;
      s.AggiornamentoInCorso = false;
      s.StopAggiornamento = false;
      // The first database of a first install is now the one this program folder updates.
      RegistraCartellaDiLavoro();
      ScriviStato(statoFinale);
      s.ProcessoInCorso = false;
      AbilitaComandi();
      ucAggiornamentoManuale->setVisible(true);
      eseguiFinali = !fermataPerErrore;
      if (fermataPerErrore) ProgrammaFinaleNonAvviato();
    } catch (...) {
      // The run's state rolls back the file under way when it ends (CorsaAggiornamento).
      GestioneErrore("E_PBAggiorna_Click");
      SegnalaFallimento(CausaFallimento::Altro, "E_PBAggiorna_Click");
      MostraErrore(TestoLingua(13));
      ucAggiornamentoManuale->setCaption(QString::fromStdString(TestoLingua(7)));
      ucAggiornamentoManuale->setVisible(true);
      unsetCursor();
      s.TotaleByteEOD = CaricaListFile();
      s.AggiornamentoInCorso = false;
      s.StopAggiornamento = false;
      s.ProcessoInCorso = false;
      AbilitaComandi();
      PBReset(BarraPrincipale());
      ProgrammaFinaleNonAvviato();
    }
  });
  if (apriMarketWatch) {
    try {
      M_MW_Click();
    } catch (...) {
      GestioneErrore("M_MW_Click");
    }
  }
  if (eseguiFinali) passiFinali();
}
