// The main window of Programma: four image buttons for the main jobs, the list of pending update
// files with its counter, the progress bar, the last-update line, the new-version notice, the
// status bar with its clock and three lights, the brand logo, the band of the provider's other
// services and the menu bar. It implements the hooks through which the core writes into it.
//
// Places and sizes are given in twips, 15 to a pixel. The long operations that the window starts
// (download cycle, update run, purchased histories), its timers, its language
// texts and the viewers live in modules of their own; the entry points they plug into are the
// members marked as such below. The export entry starts the export tool, a program of its own. No
// download or update run starts while the instrument tree is being built: the build empties the
// folder list that they would work on.
//
// Shift+Esc during a process does not end the program in the middle of a file, which would leave
// it half written; it asks the process to stop, and the exit sequence runs once the process has
// returned.
#pragma once
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Esito.h"
#include "services/Stato.h"
#include "ui/frmManutenzioni.h"
#include "ui/ucButton.h"

// 15 twips to a pixel.
constexpr int Twip(int twips) { return twips / 15; }

class Form1 : public QMainWindow, public IFinestraPrincipale {
  Q_OBJECT
 public:
  Form1();
  ~Form1() override;

  // Start-up and exit.
  void Form_Load() {}
  void Procedi();
  void Form_Activate();
  void Form_KeyUp(int codiceTasto, int maiuscole);
  // The exit sequence; ends the process through the terminator.
  void Form_Unload();
  // Replaces how the process ends (tests record the exit status instead).
  void ImpostaTerminazione(std::function<void(int)> termina) { termina_ = std::move(termina); }
  // Replaces how the window starts the programs it hands over to, the downloaded setup and
  // Updater (tests record the start instead); by default they are started detached.
  using AvvioProgramma = std::function<EsitoSistema(const std::string&, const std::vector<std::string>&)>;
  void ImpostaAvvio(AvvioProgramma avvia) { avvia_ = std::move(avvia); }
  // Replaces how an automatic run hands over to Updater: by default this process becomes Updater
  // (SostituisciProcesso), so that the run's status and standard error are the hand-off's and
  // those of the cycle it starts; a call that returns success stands for that (tests).
  void ImpostaSostituzione(AvvioProgramma sostituisci) { sostituisci_ = std::move(sostituisci); }
  // The exit status of the exit sequence: 1 in an automatic run where a step failed, else 0.
  int EsitoUscita() const;

  // Runs a long operation of the window: Shift+Esc during it asks it to stop and the exit
  // sequence follows once it has returned.
  void EseguiProcesso(const std::function<void()>& corpo);

  // Entry points of the modules that plug into the window. MostraAlberatore shows the instrument
  // tree modally (the key word "DADA").
  void E_PRicAgg_Click();     // the download cycle, with the update run that follows it
  void E_PBAggiorna_Click();  // the update run
  void UnzippaTutto();        // extraction of leftover archives
  void ImpostaLingua();       // the language texts of the window
  void AggiungiTaskAutomatico(const std::string& orario);  // a scheduled run
  void MostraAlberatore();    // the instrument tree
  void AllineaManutenzioni(); // the maintenance window back under the main window
  void AvviaTestDati();          // the data test (TestDati)
  void AvviaEliminaFileTempo();  // cleaning of the work folder (EliminaFileTempo(""))
  void Timer1_Timer();
  void Timer2_Timer();

  // The update run (Form1Aggiorna.cpp): the button, the run or the stop of a running one, and
  // the end sound (a .wav of the program folder, by name without extension).
  void ucAggiornamentoManuale_Click();
  void Suona(const std::string& ss, bool bb);
  // The download cycle and the version check (Form1Download.cpp).
  void ucDownloadDati_Click();
  void ScaricaAggiornamenti();
  int16_t ScaricaFilesEODIDHTTP(bool mostraNessunAggiornamento);
  int16_t DownloadCicloHTTP(const std::string& sModulo);
  void ErroreDiConnessione();
  bool CheckNewVersion();
  bool DownloadNewVersionHTTP();
  // The purchased-history download (Form1StoriciAcquistati.cpp): the menu command, and the
  // download itself, true when the service accepted at least one notification mail.
  void MDownloadSACQ_Click();
  bool DownloadCicloStoriciAcquistatiHTTP();

  // Command handlers of the menus, buttons and pictures.
  void MG_ADR_Click();
  void ML_Click(int lingua);
  void M_WORK_DIR_Click();
  void M_DEBUG_Click();
  void M_ATTIVA_MW_Click();
  void M_AVVIA_IE_Click();
  void M_ELIMINA_FILE_TEMPO_Click();
  void M_RICERCA_STRUMENTI_Click();
  void M_VISUALIZZA_DATI_Click();  // the instrument tree without blocking, not in select mode
  void M_MW_Click();               // the market watch, its list reloaded
  void MG_Kalvora_Click();  // starts the export tool PercorsoEsportazione, not awaited
  void ME_Manutenzioni_Click();
  void M_CODICE_Click();
  void MAbout_Click();
  void MI_CAscii_Click();
  void MI_CMeta_Click();
  void M_SERVIZIO_Click(int numero);
  void imgA_Click(int indice);
  void MHelp_Click(const std::string& documento);
  // Takes the provider's addresses and captions from the installation: the captions of the other
  // services' entries and banners, and disables every command whose address is missing.
  void ImpostaServiziFornitore();
  void M_NEWS_Click();
  void E_Picture1_Click();
  void ucRicercaStrumenti_Click();
  void ucVisualizzaDati_Click();
  void RiposaPulsanti();
  // The about box, modal; returns when it was closed.
  void MostraAbout();
  // The docked maintenance list and the report viewer while they exist (nullptr otherwise).
  frmManutenzioni* Manutenzioni() const { return manutenzioni_; }
  frmManutenzioni2* VisualizzatoreManutenzioni() const { return visualizzatore_; }

  // Timers, status bar and notices (Form1Timer.cpp).
  // A mouse button (1 left, 2 right) released over the status bar at x twips from its left edge.
  void SB_MouseUp(int pulsante, int maiuscole, int x, int y);
  // True while a modal window, an open menu or another window of the program has the user.
  bool AltraFinestraInUso() const;
  int32_t IntervalloTimer1 = 59000;  // Timer1's interval from its first tick on (tests shorten it)
  int16_t FaseLampeggio = 0;         // Timer2's blink phase, 0 or 1
  bool NewsInCorso = false;          // the news fetch is under way

  // The hooks of the core.
  void ImpostaTestoStato(const std::string& testo) override;
  std::string TestoStato() const override;
  void ImpostaMenuAbilitato(const std::string& menu, bool abilitato) override;
  void ImpostaMenuVisibile(const std::string& menu, bool visibile) override;
  void ImpostaPulsanteVisibile(const std::string& pulsante, bool visibile) override;
  void ImpostaVoceDebug(bool spuntata) override;
  void ImpostaProgresso(int valore) override;
  void ImpostaColoreBarra(uint32_t colore) override;
  void ImpostaColoreSfondo(uint32_t colore) override;
  void ImpostaLuce(int pannello, int immagine, const std::string& tooltip) override;
  void SvuotaElencoFile() override;
  void AggiungiElencoFile(const std::string& nome) override;
  void ImpostaEtichettaFile(const std::string& testo) override;
  std::string EtichettaFile() const override;
  std::string EtichettaVersione() const override;
  void ImpostaEtichettaVersione(const std::string& testo, bool abilitata) override;
  void AggiungiManutenzione(const std::string& riga) override;
  void MostraReportManutenzioni() override;
  void MostraNotizia(const std::string& titolo, const std::string& testo) override;

  // Menus and entries by their names ("MGeneral", "MG_ADR", ...).
  QMenu* Menu(const std::string& nome) const;
  QAction* Voce(const std::string& nome) const;
  bool Spuntata(const std::string& nome) const;
  void Spunta(const std::string& nome, bool spuntata);

  // Members of the window.
  std::string TCartella() const { return Stato().TCartella; }
  int32_t ContatoreInattivita = 0;
  int32_t LimiteInattivita = 10;
  std::string TastiDigitati;
  std::string PercorsoEsportazione;
  bool AttivazioneEseguita = false;
  Qt::CursorShape PuntatoreSalvato = Qt::ArrowCursor;

  // Controls.
  ucButton* ucDownloadDati;
  ucButton* ucAggiornamentoManuale;
  ucButton* ucVisualizzaDati;
  ucButton* ucRicercaStrumenti;
  QLabel* ImgBRIXTrader;
  QLabel* E_Elenco;
  QListWidget* E_listFILE;
  QLabel* E_LNFile;
  QProgressBar* ProgressBar1;
  QLabel* E_UltimoAggiornamento;
  QLabel* TLastTime;
  QLabel* LVersione;
  QFrame* Line1;
  QFrame* Line2;
  QLabel* LAltriServiziBrix;
  QLabel* imgA[4];
  QLabel* E_Picture1;
  QWidget* Area;  // the client area under the menu bar
  QLabel* Pannello[5];
  QTimer* Timer1;
  QTimer* Timer2;
  int AltezzaFinestra = 7080;  // the window's height in twips (the partner edition changes it)

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;

 private:
  void CreaControlli();
  void CreaMenu();
  QAction* NuovaVoce(QMenu* menu, const char* nome, const QString& testo, bool spuntabile = false);
  void AttivazioneUnaVolta();

  std::map<std::string, QMenu*> menu_;
  std::map<std::string, QAction*> voci_;
  std::map<std::string, std::string> didascalie_;  // designed caption -> menu name
  std::function<void(int)> termina_;
  AvvioProgramma avvia_;
  int processiAttivi_ = 0;
  // The download cycle: one runs from the server probe to its closing steps; a press during the
  // version check asks it to stop; the updater hand-off ended the program.
  bool cicloInCorso_ = false;
  bool stopDuranteControllo_ = false;
  bool passaggioUpdater_ = false;
  AvvioProgramma sostituisci_;
  // In the window: the last download cycle ended without a failure, so the update run that
  // follows it makes a whole cycle.
  bool scaricatoIntero_ = false;
  // A window's cycle has ended: tells an updater watching a new version whether it was whole;
  // after a whole one, a version on trial whose updater is gone records itself as installed once
  // it has run the trial's least time (ConfermaProvaInFinestra, again until it is decided).
  void CicloInFinestraConcluso(bool intero);
  void ConfermaProvaInFinestra();
  bool confermaInAttesa_ = false;
  // The version on trial in its window was installed: the status bar says so, and the run hands
  // over to a later version as any run does.
  void AggiornamentoRiuscito();
  // An automatic run's cycle was whole: a version on trial whose updater is gone records itself
  // as installed right before the process ends.
  bool confermaAllUscita_ = false;
  // The modules listed in this cycle: whether the listing was received from some server asked.
  std::map<std::string, bool> elenchiRicevuti_;
  bool uscitaAvviata_ = false;
  // The docked maintenance list (created with the first report line) and the report viewer.
  QPointer<frmManutenzioni> manutenzioni_;
  QPointer<frmManutenzioni2> visualizzatore_;
};

// The main window while it exists (nullptr otherwise).
Form1* FinestraPrincipale();

// The edition switch: the partner edition (executable name holding "morvane") hides the other
// services, the viewers' entries, the export entry, the brand logo and two of the image buttons.
void ImpostaEdizione(Form1& form);
