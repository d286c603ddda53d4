// The run-state of Programma: the flags and values that start-up and the main window set and the
// rest of the program reads, held in one record instead of loose module-level variables, and the
// hooks through which the core writes into the main window.
//
// The core never touches a window. It writes the status text, the command state, the progress
// bar, the status-bar lights, the pending-file list and the maintenance window through
// IFinestraPrincipale, which the main window implements. Until one is set (tests, tools, the
// start-up before the window exists) a silent window stands in that only remembers its texts.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IBarraProgresso;

struct StatoProgramma {
  // Set by Main before anything is logged: bare names, made absolute in the program folder.
  std::string NomeLog;
  std::string NomeIni;
  std::string NomeManutenzioni = "Manutenzioni.txt";

  // Values of the installation (Installazione.ini).
  std::string CodiceUtente;
  std::vector<std::string> ElencoModuli;
  std::string HTTPUrlServer1;
  std::string HTTPUrlServer2;
  std::string DestinatarioNotifiche;
  std::string ChiaveCodifica;
  std::map<std::string, std::string> Installazione;  // every key of [INSTALLAZIONE] as read

  // Run mode.
  bool ModalitaAutomatica = false;  // "-agg", "-setup" or a hidden window
  bool ModalitaSetup = false;       // "-setup"
  bool Interattivo = false;         // the main window was visible when it first became active
  bool DebugAttivo = false;
  bool ModalitaTalvini = false;
  int32_t LinguaCorrente = 1;       // 1 Italian, 2 English, 3 Spanish, 4 French
  int16_t UseCloseValue = 0;
  bool EOrdinamento = false;
  bool PrimaInstallazione = false;

  // [CONNECTION]
  int32_t ConnTipo = 0;
  std::string ConnProxy;
  std::string ConnProxyBypass;
  std::string ConnProxyUtente;
  std::string ConnProxyPassword;
  int32_t ConnTimeout = 20000;

  // Database roots.
  std::string TCartella;         // the work folder, without a trailing separator
  std::string CartellaIntra;     // TCartella + "/Intra"
  std::string CartellaIntraTXT;  // TCartella + "/IntraTXT"
  std::string MasterCaricato;    // interval folder whose intraday MASTER is cached

  // Process flags.
  bool ProcessoInCorso = false;
  bool AggiornamentoInCorso = false;
  bool DownloadAttivo = false;
  bool AggiornaFileMetastock = true;
  bool AggiornaFileASCII = true;

  // Progress of the running phase.
  float PBValore = 0;
  float PBTotale = 0;
  int32_t TotaleByteEOD = 0;
  int32_t TotaleByteHEX = 0;       // pending binary update files: lengths plus one each

  // Update-run settings.
  int16_t Junta = 0;
  bool EliminaTemporanei = false;

  // Data service.
  std::string HTTPUrlBase;      // the server found by the last probe, empty when none
  bool HTTPDisponibile = false; // a server answered the last probe
  std::string NewsUrl;
  std::string NewsUrlPersonale;
  int16_t HTTPServer = 0;       // 1 or 2: the server of HTTPUrlBase; kept when no server answers

  // The notice being shown, and the progress bar that PBAggiorna drives (none between phases).
  std::string TitoloMess;
  std::string TestoMess;
  IBarraProgresso* PBCorrente = nullptr;

  // Start-up and exit of Programma.
  bool ModalitaAuthority = false;    // no user name: idle priority, no first-install histories
  bool ProgrammaAggiornato = false;  // the running version is current
  std::string ProgrammaDaAvviare;    // the "-exe=" program, started after every update run
  bool EdizionePartner = false;      // the executable's name holds "morvane"
  bool AvviaIE = false;              // [CONNECTION] IE as read at start
  bool AttivaMW = false;             // open the market watch after an update run
  std::string SezioneConnessione = "CONNECTION";
  std::string CartellaIniziale;      // made current again at exit
  bool ManutenzioniAgganciata = false;  // the maintenance window is open and docked
  // Branding texts of [GEN].
  std::string FileLogo;
  std::string SitoWeb;
  std::string MailContatto;
  std::string TelContatto;
  std::string TestoCopyr;
  // An automatic run ends with exit status 1 when this is set: any step of its start-up or of its
  // cycle that failed sets it.
  bool CicloFallito = false;
  // The lines and records of the update file being applied that could never be applied and were
  // passed over, logged (the file is then applied in part, and the run fails).
  int32_t ScartiFileCorrente = 0;
  // Shift+Esc came while a process ran: the exit sequence runs once the process has stopped.
  bool ChiusuraRichiesta = false;
  // The newest program version announced by the update files of this run ("" when none), and
  // the caption of the version label before the announcement was added to it.
  std::string VersioneAnnunciata;
  std::string EtichettaVersioneBase;
  // The stop button was pressed during an update run: the run stops after the file being applied.
  bool StopAggiornamento = false;
  // The program's own arguments as they were given, in the one-line form of UnisciArgomenti
  // (PARAM of Updater.ini), which the updater splits back into the same arguments.
  std::string RigaComando;
  // The download cycle: the stored key of the module being downloaded, read once per module, and
  // the updater's program and hand-off file as the last version check named them.
  std::string UltimaChiaveModulo;
  std::string PercorsoUpdater;
  std::string PercorsoIniUpdater;
};

// The one run-state of the process.
StatoProgramma& Stato();

// What the core writes into the main window and its neighbours.
class IFinestraPrincipale {
 public:
  virtual ~IFinestraPrincipale() = default;

  // Panel 1 of the status bar.
  virtual void ImpostaTestoStato(const std::string& testo) = 0;
  virtual std::string TestoStato() const = 0;

  // Menus by caption ("&Intra Day", "&Impostazioni", "?", "&Lingua", "&File", "&Altri Servizi").
  virtual void ImpostaMenuAbilitato(const std::string& menu, bool abilitato) = 0;
  virtual void ImpostaMenuVisibile(const std::string& menu, bool visibile) = 0;
  // Command buttons by name ("ucDownloadDati", "ucAggiornamentoManuale", "ucVisualizzaDati").
  virtual void ImpostaPulsanteVisibile(const std::string& pulsante, bool visibile) = 0;
  // Check mark of the menu item "Debug".
  virtual void ImpostaVoceDebug(bool spuntata) = 0;

  // The progress bar (values 0 to 100) and its colours (0x00BBGGRR).
  virtual void ImpostaProgresso(int valore) = 0;
  virtual void ImpostaColoreBarra(uint32_t colore) = 0;
  virtual void ImpostaColoreSfondo(uint32_t colore) = 0;

  // A status-bar light: panel 3 (connection), 4 (news) or 5 (debug), a picture of its image list
  // (ISemaforo for 3 and 4, IDebug for 5) and a tooltip.
  virtual void ImpostaLuce(int pannello, int immagine, const std::string& tooltip) = 0;

  // The pending update files: list box E_listFILE and label E_LNFile.
  virtual void SvuotaElencoFile() = 0;
  virtual void AggiungiElencoFile(const std::string& nome) = 0;
  virtual void ImpostaEtichettaFile(const std::string& testo) = 0;
  virtual std::string EtichettaFile() const = 0;

  // The new-version label LVersione.
  virtual std::string EtichettaVersione() const = 0;
  virtual void ImpostaEtichettaVersione(const std::string& testo, bool abilitata) = 0;

  // A line of the maintenance window (frmManutenzioni.List1), which opens on the first one.
  virtual void AggiungiManutenzione(const std::string& riga) = 0;
  // The maintenance report viewer (frmManutenzioni2.LoadFile).
  virtual void MostraReportManutenzioni() = 0;
  // The notice window Mess, modal, closing by itself; returns when it closed.
  virtual void MostraNotizia(const std::string& titolo, const std::string& testo) = 0;
};

// A window that shows nothing and remembers its texts; stands in while no main window is set.
class FinestraMuta : public IFinestraPrincipale {
 public:
  void ImpostaTestoStato(const std::string& testo) override { stato_ = testo; }
  std::string TestoStato() const override { return stato_; }
  void ImpostaMenuAbilitato(const std::string&, bool) override {}
  void ImpostaMenuVisibile(const std::string&, bool) override {}
  void ImpostaPulsanteVisibile(const std::string&, bool) override {}
  void ImpostaVoceDebug(bool) override {}
  void ImpostaProgresso(int) override {}
  void ImpostaColoreBarra(uint32_t) override {}
  void ImpostaColoreSfondo(uint32_t) override {}
  void ImpostaLuce(int, int, const std::string&) override {}
  void SvuotaElencoFile() override {}
  void AggiungiElencoFile(const std::string&) override {}
  void ImpostaEtichettaFile(const std::string& testo) override { etichetta_ = testo; }
  std::string EtichettaFile() const override { return etichetta_; }
  std::string EtichettaVersione() const override { return versione_; }
  void ImpostaEtichettaVersione(const std::string& testo, bool) override { versione_ = testo; }
  void AggiungiManutenzione(const std::string&) override {}
  void MostraReportManutenzioni() override {}
  void MostraNotizia(const std::string&, const std::string&) override {}

 private:
  std::string stato_ = "Informazioni";
  std::string etichetta_;
  std::string versione_ = "Versione non aggiornata, l'ultima disponibile è la ";
};

// The main window in use.
IFinestraPrincipale& Finestra();
// Sets the main window (nullptr restores the silent one). The caller keeps ownership.
void ImpostaFinestra(IFinestraPrincipale* finestra);
