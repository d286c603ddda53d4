// The values of the installation (account code, data modules, server bases, notification address,
// cipher key and the rest), read once at start-up from Installazione.ini in the program folder:
// section [INSTALLAZIONE], one key per value. No such value is built into the program.
#pragma once
#include <map>
#include <string>
#include <vector>

// Fills the installation fields of Stato() and its Installazione map from the file. A missing file
// or key leaves the value empty, and the log names what is missing (never a value): the core
// values and, with indirizziFornitore, the provider's addresses and captions of the main window
// below (a program without that window does not miss them). True when the file was there.
bool LeggiInstallazione(bool indirizziFornitore = true);

// How the last LeggiInstallazione found the file (Letto before any read), and why it could not
// read it (the system's reason, empty otherwise).
enum class FileInstallazione { Letto, Assente, Illeggibile };
FileInstallazione StatoFileInstallazione();
std::string MotivoFileInstallazione();

// The values a download cycle cannot go without (CodiceUtente, ElencoModuli, HTTPUrlServer1,
// HTTPUrlServer2, ChiaveCodifica) that are missing or empty, in the file's order; when any is,
// DestinatarioNotifiche too when it is missing, so that one look at the file fills in all of them.
// Empty when the cycle has what it needs.
std::vector<std::string> ValoriInstallazioneMancanti();

// The provider's addresses and captions that the main window uses:
//   UrlSitoFornitore        the public web site; "Ricerca Strumenti" opens its /dati/fondi/default.html
//   UrlServerFondi          the fund-data server; the instrument tree's button opens its /info/default.html
//   UrlDocumenti            the host of the help documents (/dati/BrixTrader_Help*.pdf below it)
//   UrlServizio1, 2         the pages of the provider's other services (menu "Altri Servizi", banners)
//   NomeServizio1, 2        their captions in that menu and on the banners
// UrlServizio3, 4 and NomeServizio3, 4 serve the two entries that stay hidden; they are read when
// present and not reported when missing.
extern const char* const ChiaviFornitore[7];

// A value of the installation by its key, as read; empty when missing.
std::string ValoreInstallazione(const std::string& chiave);
// The address of a page below the base address of that key, one "/" between them; empty when the
// base is missing.
std::string IndirizzoInstallazione(const std::string& chiave, const std::string& pagina);

// What ScriviInstallazione writes.
struct ValoriInstallazione {
  std::string CodiceUtente;
  std::vector<std::string> ElencoModuli;
  std::string HTTPUrlServer1;
  std::string HTTPUrlServer2;
  std::string DestinatarioNotifiche;
  std::string ChiaveCodifica;
  std::map<std::string, std::string> Altri;  // further keys, written after the six above
};

// Creates or replaces Installazione.ini in the folder (the program folder when empty), readable by
// the user only; for tools, tests and the demo. True when written.
bool ScriviInstallazione(const ValoriInstallazione& valori, const std::string& cartella = "");
