// The update run of the main window: it applies what the download cycle left in the program
// folder, first the text update files to the end-of-day database, then the binary update files to
// the intraday stores, deleting each file once it has been applied, and ends with a log line of
// the elapsed time, a notice, the end sound and the start of the "-exe=" program.
//
// Behaviour worth knowing:
// - A file is deleted only after every MASTER was written back and what it changed was flushed to
//   the disk (one flush a file); when a MASTER cannot be written the file stays, the run stops
//   with its error text and the next run applies it again.
// - A text file none of whose lines deciphers (a wrong cipher key) is not applied and stays; the
//   run goes on with the files after it and ends as failed.
// - A file that no run can ever apply (a text file whose last line does not end with CR LF, an
//   intraday file whose records are damaged) is set aside as <name>.scartato (SpostaDaParte) with
//   an error line, so that no later run meets it again; the run goes on with the files after it
//   and ends as failed. Nothing is deleted.
// - The stop button, like the end of the program asked for during the run, asks the run to stop
//   after the file being applied, and a stop asked for before the first file applies none: no
//   file is ever left applied in part to be applied again from its start.
// - The error path writes back the MASTER files of what was applied before the error, but only
//   when every MASTER had been loaded: a load that failed half-way is never written over the files.
//   After the intraday phase has begun it writes only the end-of-day folders, since the intraday
//   phase keeps the intraday folders' MASTER files itself.
// - A run that left files unapplied because the work folder or the intraday folder was declined
//   (or could not be created), because a text file did not decipher or because a file was set
//   aside, ends with "Aggiornamento dati interrotto", never with "Aggiornamento completato".
// - Every failure of an automatic run marks the cycle as failed (exit status 1).
// - With the market-watch option a finished run opens the market watch once the busy state is
//   cleared, since the watch does not load the folder list while a process runs; the watch then
//   takes the focus at the end.
// - No run starts while the instrument tree is being built: the build empties the folder list.
// - The end sound is played by paplay or aplay, started detached when one is present; the run does
//   not wait for it.
#include "ui/Form1Aggiorna.h"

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
#include "ui/Form1.h"
#include "ui/Impostazioni.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"
#include "ui/mMain.h"
#include "update/EOD_Elab.h"
#include "update/ID_Elab.h"
#include "update/Juntamiento.h"

namespace fs = std::filesystem;

namespace {

// Clears the file's read-only state and deletes it; True when it is gone.
bool EliminaFileAggiornamento(const std::string& percorso) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(percorso, ec))) return true;
  fs::permissions(percorso, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(percorso, ec);
  if (ec) ScriviLog("Impossibile eliminare il file " + percorso + ": " + ec.message());
  return !ec;
}

// Flushes what the file changed to the disk before the file is deleted, so that a power cut
// never leaves a deleted file whose changes were lost; on failure the file stays, with a log line.
bool DatiSulDisco(const std::vector<std::string>& cartelle, const std::string& nome) {
  const EsitoSistema esito = SincronizzaDisco(cartelle);
  if (!esito)
    ScriviLog("Dati non scritti sul disco (" + esito.descrizione + "): il file " + nome +
              " resta per il prossimo aggiornamento");
  return static_cast<bool>(esito);
}

// Sets aside an update file that no run can ever apply: renamed in its folder to the first free
// <name>.scartato, <name>.scartato2, ..., which no listing of update files takes, with an error
// line naming the file, the reason and the new name. When it cannot be renamed it stays, and the
// next run meets it again; the files after it go on in either case.
void ScartaFileAggiornamento(const std::string& percorso, const std::string& motivo) {
  std::string nuovo;
  const EsitoSistema esito = SpostaDaParte(percorso, nuovo);
  if (esito)
    MostraErrore("File di aggiornamento non applicabile (" + motivo + "), messo da parte: " + percorso + " --> " +
                 nuovo);
  else
    MostraErrore("File di aggiornamento non applicabile (" + motivo + "), impossibile metterlo da parte: " +
                 percorso + " (" + esito.descrizione + ")");
}

// True when the stop was asked for (the button, or the end of the program).
bool StopChiesto() { return Stato().StopAggiornamento || Stato().ChiusuraRichiesta; }

// Turns a stop asked for into the end of the run, at a point between files; true when the run
// is no longer on.
bool CorsaFermata() {
  StatoProgramma& s = Stato();
  if (s.AggiornamentoInCorso && StopChiesto()) s.AggiornamentoInCorso = false;
  return !s.AggiornamentoInCorso;
}

}  // namespace

bool EseguiProcesso(const std::string& sProcesso, bool bAspetta) {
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
    return false;
  }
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
  E_PBAggiorna_Click();
}

void Form1::E_PBAggiorna_Click() {
  StatoProgramma& s = Stato();
  ContatoreInattivita = 0;

  auto passiFinali = [&] {
    Suona("fine", true);
    if (!s.ProgrammaDaAvviare.empty()) ::EseguiProcesso(s.ProgrammaDaAvviare, false);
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
    s.CicloFallito = true;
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

  bool eseguiFinali = false;
  bool apriMarketWatch = false;
  EseguiProcesso([&] {
    const std::string cartella = CartellaProgramma();
    bool incompleto = false;  // files left unapplied for a declined or missing folder
    bool caricati = false;    // the folder list holds every MASTER: safe to write back
    bool faseIntraday = false;  // the intraday store has its own index from here on
    try {
      const uint32_t inizio = ContaTick();
      ScriviLog("Inizio processo di aggiornamento...." + DataOraGenerale());
      UnzippaTutto();
      if (!s.ProgrammaAggiornato &&
          !Domande().ChiediConIcona(TipoDomanda::ProgrammaObsoleto, TestoLingua(17), TestoLingua(16),
                                    IconaMessaggio::Avviso)) {
        s.CicloFallito = true;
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
      if (s.TotaleByteEOD < 1 && s.TotaleByteHEX < 1) {
        if (!s.ModalitaAutomatica) MostraErrore(TestoLingua(1) + TestoLingua(2));
        s.AggiornamentoInCorso = false;
        Suona("fine", true);
        if (!s.ProgrammaDaAvviare.empty()) ::EseguiProcesso(s.ProgrammaDaAvviare, false);
        return;
      }
      s.ProcessoInCorso = true;
      AbilitaComandi();
      setCursor(Qt::WaitCursor);
      ucAggiornamentoManuale->setVisible(true);
      ucAggiornamentoManuale->setCaption("Stop");

      // End-of-day phase.
      bool testoInAttesa = false;
      for (const VoceCartella& v : ElencaCartella(cartella))
        if (v.file && EFileAggiornamentoEOD(v.nome)) testoInAttesa = true;
      if (testoInAttesa) {
        // The folders of the database are listed once for the whole phase (by the load of the
        // MASTER files), not once a security.
        CatalogoCartelle catalogo;
        bool caricato = LeggiTuttiMasters();
        if (!caricato && Domande().Chiedi(TipoDomanda::CreaCartellaLavoro, TCartella(),
                                          TCartella() + TestoLingua(11))) {
          if (RecurseMkDir(TCartella())) caricato = LeggiTuttiMasters();
        }
        caricati = caricato;
        // Files that a merged file already holds are deleted before any file is applied; while
        // one of them cannot be, no text file is applied, or its lines would be applied twice.
        const bool sicuro = caricato && (LeggiValoreINIInt(s.NomeIni, "GEN", "Junta", 0) == 1
                                             ? Juntamiento()
                                             : EliminaSorgentiUnite());
        if (caricato && !sicuro) {
          ScriviLog("File di aggiornamento già compresi in un file unito e non eliminati: "
                    "nessun file di testo applicato");
          MostraErrore(TestoLingua(13));
          s.CicloFallito = true;
        }
        if (!sicuro) {
          incompleto = true;
        } else {
          if (!s.ModalitaTalvini) {
            s.PBTotale = static_cast<float>(s.TotaleByteEOD);
            PBInizializza(BarraPrincipale());
            s.PBValore = 0;
          }
          // A stop asked for while the MASTER files were loaded or merged applies no file.
          const std::vector<VoceCartella> elenco =
              CorsaFermata() ? std::vector<VoceCartella>{} : ElencaCartella(cartella);
          for (const VoceCartella& v : elenco) {
            if (v.file && EFileAggiornamentoEOD(v.nome)) {
              const std::string percorso = cartella + "/" + v.nome;
              const std::string didascalia = TestoLingua(12) + Maiuscole(v.nome);
              E_LNFile->setText(QString::fromStdString(didascalia));
              std::error_code ec;
              ScriviLog(didascalia + " - " + std::to_string(fs::file_size(percorso, ec)));
              ContatoreInattivita = 0;
              std::string inapplicabile;
              if (!ElaboraFile(percorso, &inapplicabile)) {
                // Nothing of it was applied. When its lines do not decipher with this key it stays
                // for a run with the right key; when no run can apply it (cut short) it is set
                // aside. The files after it go on, and the run does not end as complete.
                if (!inapplicabile.empty()) ScartaFileAggiornamento(percorso, inapplicabile);
                s.CicloFallito = true;
                incompleto = true;
              } else if (s.AggiornamentoInCorso) {
                if (!ScriviTuttiMaster()) {
                  // The file stays: what it changed is not safely stored yet.
                  ScriviLog("MASTER non scritti: il file " + v.nome + " resta per il prossimo aggiornamento");
                  MostraErrore(TestoLingua(13));
                  s.CicloFallito = true;
                  s.AggiornamentoInCorso = false;
                } else if (!DatiSulDisco({TCartella(), cartella}, v.nome)) {
                  s.CicloFallito = true;
                  s.AggiornamentoInCorso = false;
                } else if (!EliminaFileAggiornamento(percorso)) {
                  s.CicloFallito = true;
                  s.AggiornamentoInCorso = false;
                }
              }
            }
            if (CorsaFermata()) break;
            s.TotaleByteEOD = CaricaListFile();
          }
          if (!s.ModalitaTalvini) PBReset(BarraPrincipale());
          if (!ScriviTuttiMaster()) s.CicloFallito = true;
        }
      }

      // Intraday phase.
      faseIntraday = true;
      s.AggiornaFileMetastock = Spuntata("MI_CMeta");
      s.AggiornaFileASCII = Spuntata("MI_CAscii");
      bool intraday = ControllaIntraday(s.CartellaIntra);
      CorsaFermata();
      if (!intraday) {
        for (const VoceCartella& v : ElencaCartella(cartella))
          if (v.file && EFileAggiornamentoID(v.nome)) incompleto = true;
      }
      if (intraday && s.AggiornamentoInCorso) {
        s.PBTotale = static_cast<float>(s.TotaleByteHEX) + 100;
        s.PBValore = 0;
        PBInizializza(BarraPrincipale());
        bool risultato = true;
        for (const VoceCartella& v : ElencaCartella(cartella)) {
          if (v.file && EFileAggiornamentoID(v.nome)) {
            const std::string percorso = cartella + "/" + v.nome;
            const std::string didascalia = TestoLingua(12) + Maiuscole(v.nome);
            E_LNFile->setText(QString::fromStdString(didascalia));
            ScriviLog(didascalia);
            std::string inapplicabile;
            risultato = Fai_Aggiornamento(percorso, &inapplicabile);
            ContatoreInattivita = 0;
            if (!risultato && !inapplicabile.empty()) {
              // Its records are damaged: no run can apply it. What the records before the damage
              // changed is flushed first; the file is then set aside, not applied again, and the
              // files after it go on.
              if (!DatiSulDisco({s.CartellaIntra, s.CartellaIntraTXT, cartella}, v.nome)) {
                s.CicloFallito = true;
                s.AggiornamentoInCorso = false;
              } else {
                ScartaFileAggiornamento(percorso, inapplicabile);
                s.CicloFallito = true;
                incompleto = true;
                risultato = true;
              }
            } else if (risultato && s.AggiornamentoInCorso) {
              if (!DatiSulDisco({s.CartellaIntra, s.CartellaIntraTXT, cartella}, v.nome) ||
                  !EliminaFileAggiornamento(percorso)) {
                s.CicloFallito = true;
                s.AggiornamentoInCorso = false;
              }
            } else {
              s.AggiornamentoInCorso = false;
              if (!risultato) {
                MostraErrore(TestoLingua(13));
                s.CicloFallito = true;
              }
            }
          }
          if (CorsaFermata() || !risultato) break;
          s.TotaleByteEOD = CaricaListFile();
        }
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
      if (CorsaFermata() || incompleto) {
        if (incompleto) s.CicloFallito = true;
        MostraErrore(TestoLingua(14));
      } else if (!s.ModalitaAutomatica || s.ModalitaSetup) {
        if (s.AttivaMW) apriMarketWatch = true;
        else MostraMessaggio("OK", TestoLingua(15));
      }
      PuntatoreSalvato = Qt::ArrowCursor;
      s.AggiornamentoInCorso = false;
      s.StopAggiornamento = false;
      ScriviStato("");
      s.ProcessoInCorso = false;
      AbilitaComandi();
      ucAggiornamentoManuale->setVisible(true);
      eseguiFinali = true;
    } catch (...) {
      GestioneErrore("E_PBAggiorna_Click");
      s.CicloFallito = true;
      // What was applied before the error is kept; a list that failed to load is never written.
      // Once the intraday phase has begun, the intraday folders' MASTER files belong to that
      // phase: the copies loaded with the end-of-day folders are older and are not written.
      if (caricati) ScriviTuttiMaster(faseIntraday ? s.CartellaIntra : "");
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
