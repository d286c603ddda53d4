// Helpers of the download cycle and of the version check that do not need the main window: the
// hand-off file of the updater, the form of an update archive's key, and the check that a
// downloaded program can be started here.
#pragma once
#include <cstdint>
#include <string>

// Writes Updater.ini beside the updater when the updater lies in the program folder (found
// ignoring letter case): section [DEFAULT], keys DOWN, SOFT, VER, EXE and PARAM in this order.
// Sets Stato().PercorsoUpdater and Stato().PercorsoIniUpdater. True when written; raises when the
// file does not read back as written (a full disk), since the updater would then get stale values.
bool ScriviIniUpdater(const std::string& soft, const std::string& ver, const std::string& down,
                      const std::string& exe, const std::string& param);

// Whether this run was started by the updater (the mark PrendiAvvioDaUpdater takes at start-up):
// such a run never hands over to the updater again.
void ImpostaAvviatoDaUpdater(bool avviato);
bool AvviatoDaUpdater();
// Whether this run ended at its start a trial of a new version that had lost its updater: such a
// run goes on with the version in use, which updates the data, and leaves the next offer to the
// next run.
void ImpostaProvaInterrotta(bool interrotta);
bool ProvaInterrotta();

// True for eight digits followed by one ASCII letter, the only form a key under [MODULI] takes.
bool ChiaveModuloValida(const std::string& chiave);

// The record of the update archives downloaded into the program folder and not yet extracted
// (ArchiviScaricati.txt there): the download cycle records an archive with its module before it
// downloads it and forgets it once it is extracted, so that the sweep of leftover archives, also
// at the next start, advances the right module's key. Registering: false (and a log line) when the
// record cannot be written.
bool RegistraArchivioScaricato(const std::string& archivio, const std::string& modulo);
void DimenticaArchivioScaricato(const std::string& archivio);

// Writes the module's key under [MODULI] when it sorts after the stored one (a stored value of
// another form counts as missing), so the stored key never goes back.
void AvanzaChiaveModulo(const std::string& modulo, const std::string& chiave);

// The default key of a module without one: the date five days before the given day (yyyymmdd)
// followed by "M".
std::string ChiaveModuloPredefinita(int anno, int mese, int giorno);

// The smallest size of a downloaded program that is started.
inline constexpr int64_t kDimensioneMinimaEseguibile = 50000;

// True when the file is an ELF executable for the machine this program was built for, at least
// kDimensioneMinimaEseguibile bytes long.
bool EseguibileDiQuestaPiattaforma(const std::string& percorso);
