// What the test programs share: a temporary program folder with a fresh run-state, and a main
// window that records every hook call.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/Domande.h"
#include "services/Stato.h"

// Reads a whole file as bytes ("" when missing).
std::string LeggiTutto(const std::string& percorso);
// Writes bytes to a file, creating its folders.
void ScriviTutto(const std::string& percorso, const std::string& byte);
// Every regular file below the folder, by its path relative to it, with its bytes; temporary
// files left by a write that was cut short (names ending ".tmp" or ".~tmp", any case) are left
// out. Empty when the folder is missing.
std::map<std::string, std::string> AlberoFile(const std::string& cartella);
// The differences between two such trees, one line each, at most twelve ("" when they are equal).
std::string DifferenzeAlberi(const std::map<std::string, std::string>& atteso,
                             const std::map<std::string, std::string>& trovato);
// Writes a size over the uncompressed size of the zip entry in both its local and its central
// header, as an archive that lies about what it holds does. False when the entry was not found
// in both.
bool DichiaraDimensioneZip(const std::string& archivio, const std::string& nome, uint32_t dimensione);
// A new empty folder below `radice` (default: the system's temporary folder), its name starting
// with `prefisso`; "" when it could not be made.
std::string NuovaCartellaTemporanea(const std::string& prefisso, const std::string& radice = "");
// A program name no other test uses at the same time: `iniziale`, this process's id and the
// running test's name, cut to the 15 characters the process table keeps, so that no other test's
// program counts as a running copy of it.
std::string NomeProgrammaDelTest(char iniziale);
// The bytes of the values 0..255, in order (golden bytes written by hand).
std::string Byte(std::initializer_list<int> valori);
// A run's standard error without its first line when that is the notice, in Italian, of the cipher
// key's letters not yet proven, which a run prints once per key (successful or not).
std::string SenzaAvvisoChiave(const std::string& errori);
// The keys one slip of a finger away from chiave, each with what the slip is ("letter 19 'm'"): at
// every letter every other lower-case letter; two neighbours swapped; a letter dropped; a letter
// added before every letter and at the end (the added letter moving through the alphabet).
std::vector<std::pair<std::string, std::string>> ChiaviAUnaLettera(const std::string& chiave);
// A run's standard error without the lines, in Italian, of the two notices on the cipher key that a
// successful run may print: its letters not yet proven, and the days applied again after the key
// changed.
std::string SenzaAvvisiChiave(const std::string& errori);

// A small disk of its own for the scope: a tmpfs of the size ("40m") mounted at the folder (made
// when missing), unmounted at the end. Mounting needs the super-user; Montato() says whether it
// worked.
class DiscoPiccolo {
 public:
  DiscoPiccolo(std::string cartella, const std::string& dimensione);
  ~DiscoPiccolo();
  DiscoPiccolo(const DiscoPiccolo&) = delete;
  DiscoPiccolo& operator=(const DiscoPiccolo&) = delete;
  bool Montato() const { return montato_; }

 private:
  std::string cartella_;
  bool montato_ = false;
};

// A fresh temporary folder that stands in for the program folder ("Programma" in it), with the
// run-state reset, the log named Programma.log, no main window and the per-user values below its
// "config" (XDG_CONFIG_HOME). Removed afterwards.
class CartellaProva : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Absolute path of a name in the temporary program folder.
  std::string P(const std::string& nome) const { return cartella_ + "/" + nome; }
  // The log's bytes.
  std::string Log() const { return LeggiTutto(P("Programma.log")); }
  // The log's lines, without their CR LF.
  std::vector<std::string> RigheLog() const;

  std::string cartella_;
};

// A main window that records what the core writes into it.
class FinestraRegistrata : public IFinestraPrincipale {
 public:
  void ImpostaTestoStato(const std::string& testo) override;
  std::string TestoStato() const override { return stato; }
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
  std::string EtichettaFile() const override { return etichettaFile; }
  std::string EtichettaVersione() const override { return etichettaVersione; }
  void ImpostaEtichettaVersione(const std::string& testo, bool abilitata) override;
  void AggiungiManutenzione(const std::string& riga) override;
  void MostraReportManutenzioni() override;
  void MostraNotizia(const std::string& titolo, const std::string& testo) override;

  // Every call, one line each, e.g. "ImpostaProgresso 40".
  std::vector<std::string> chiamate;
  std::string stato = "Informazioni";
  std::string etichettaFile;
  std::string etichettaVersione = "Versione non aggiornata, l'ultima disponibile è la ";
  std::vector<std::string> elencoFile;
  std::vector<std::string> manutenzioni;
  int progresso = 0;
};

// Message boxes and questions recorded as "title|text"; every question is answered by si (No
// unless set), every input box cancelled.
class DomandeRegistrate : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string& testo) override {
    domande.push_back(titolo + "|" + testo);
    return si;
  }
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio) override {
    messaggi.push_back(titolo + "|" + testo);
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> messaggi;
  std::vector<std::string> domande;
  bool si = false;
};
