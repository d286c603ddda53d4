// Maintenance of one end-of-day security, addressed by folder number (1 to NumCartelle()) and
// entry index as EOD_RicercaTit returns them: copying its bars from another folder, finding the
// close of a day, deleting it, changing one field of a day's bars, changing its name or symbol,
// removing the bars of a day or of a range of days, adjusting its bars for a split, and resetting
// it to an empty data file. An empty bar is one whose date or close is zero.
//
// Behaviour worth knowing:
// - Every change of a data file is built whole and replaces the file by one rename (F<n>.tmp for
//   the copy, F<n>.TMP for the others); a failure leaves the data file as it was and never parks
//   the only good copy of the bars in a temporary file that a later operation deletes. The field
//   change and the split adjustment therefore change all their bars or none: a split that failed
//   half way and met again would otherwise adjust the first bars twice.
// - A day removal writes the data file before the MASTER, so a failure changes neither.
// - Copying a security onto itself (the same data file) leaves it as it was.
// - A split factor that is zero, negative or not a finite number is refused with error 8766.
// - Data files are found ignoring letter case; new ones take the name F<n>.DAT.
#pragma once
#include <cstdint>
#include <string>

// Replaces the target's bars by the source's non-empty bars and writes the target's MASTER; the
// number of bars copied. Raises 8766 on failure, the target unchanged.
int32_t EOD_TIT_Copia(int32_t mSorgente, int32_t eSorgente, int32_t mDestinazione, int32_t eDestinazione);
// The close of the first non-empty bar dated exactly data; 0 when none. Raises 8766.
float EOD_TIT_RicercaClose(int32_t m, int32_t e, float data);
// Removes the entry, its F<n>.DAT and F<n>.DOP and its index slot, and writes the MASTER. Every
// step's failure is passed over.
void EOD_TIT_Elimina(int32_t m, int32_t e);
// Sets the field that the keyword names in every non-empty bar of the day. Raises what fails.
void EOD_TIT_Modifica(int32_t m, int32_t e, const std::string& campo, float valore, float data);
// Trim the text (the caller's variable gets the trimmed text) and store it in the name or symbol
// field; True when it differs from the one stored. The symbol is renamed in the index too.
bool EOD_TIT_CambiaNome(int32_t m, int32_t e, std::string& nome);
bool EOD_TIT_CambiaTicker(int32_t m, int32_t e, std::string& simbolo);

// Remove the bars of one day, or of the days from primaData to ultimaData; the number of bars
// removed. Raise 8766 on failure, the data file and the MASTER unchanged.
int32_t EOD_TIT_Togli(int32_t m, int32_t e, float data);
int32_t EOD_TIT_Tolgo(int32_t m, int32_t e, float primaData, float ultimaData);
// Multiplies the prices and divides the volumes of the bars up to the reference day by the
// factor; the reference day's close becomes chiusura. Raises 8766, nothing changed.
void EOD_TIT_Rettifica(int32_t m, int32_t e, float data, float fattore, float chiusura);
// Empties the data file and sets both dates to data: 1 dates changed, 0 dates already so, -2 no
// data file (dates changed in memory only). Raises 8766.
int16_t EOD_TIT_Impianta(int32_t m, int32_t e, float data);
