// The numbered texts of Programma in Italian, English, Spanish and French. Spanish holds only the
// main window's captions and a few status texts (two of them still Italian); every id without a
// text in a language, and every language outside 1 to 4, gives the placeholder.
#include "services/Linguaggio.h"

#include <map>

#include "services/Stato.h"

namespace {

// Returned for an id with no row, for a language outside 1 to 4, and for a row whose field in that
// language is nullptr or empty. The tests measure each language's coverage by comparing against
// this exact string, so changing it changes what they count.
const char* const Segnaposto = "*** * ***";

// One row of Tabella: a numeric id and its text in each language, in the order of the numbers
// TestoLinguaIn's switch maps to them (1 italiano, 2 inglese, 3 spagnolo, 4 francese).
struct Voce {
  // Found through Trova's index, not by position, so ids may skip numbers (there is no 5, 18 or
  // 19) and rows need not stay in order; an id in a gap gives the placeholder.
  int32_t id;
  const char* italiano;
  const char* inglese;
  // TestoLinguaIn treats an empty string the same as nullptr.
  const char* spagnolo;  // nullptr when Spanish has none
  const char* francese;
};

// Every row with an Italian text also fills English and French. The tests hold the totals at 59
// Italian and 27 Spanish texts across ids 0 to 200, so adding a row or filling in a Spanish text
// must be matched there. Spanish fields equal to the Italian ones (ids 4 and 85) still count as
// Spanish. Text 33 must keep exactly four CRLF pairs, with the blank line first, in Italian,
// English and French. The row for kTestoProgrammaAggiornato takes its id from Linguaggio.h.
const Voce Tabella[] = {
    {1, "Nessun", "No", "Ningun", "Aucun"},
    {2, " file da importare.", " file to import.", " archivos para importar.", " fichier à importer."},
    {3, " Controllo esistenza nuova versione...", " Looking for new version...", " Controlo de nueva version...",
     " Recherche d'une nouvelle version..."},
    {4, "Controllo aggiornamenti disponibili...", "Looking for new data...", "Controllo aggiornamenti disponibili...",
     "Recherche données..."},
    {6, "Download Dati", "Download data", "Download Datas", "Télécharger les données"},
    {7, "Aggiornamento manuale", "Manual Update", "Actualización Manual", "Mettre à jour"},
    {8, "Elenco file da elaborare", "Files to be uncompressed", "Lista de archivos", "Liste des fichiers à traiter"},
    {9, "Cartella di lavoro", "Folder", "Carpeta de trabajo", "Dossier de travail"},
    {10, "Nessun aggiornamento disponibile...", "No new data available...", nullptr, "Pas de nouvelles données..."},
    {11, " : questa cartella non esiste, vuoi crearla?", " : this folder doesn't exist, do you want to create it?",
     nullptr, " : ce dossier n'existe pas, voulez-vous le créer?"},
    {12, "Elaborazione file ", "Updating file ", nullptr, "Traitement du fichier "},
    {13, "Si è verificato un errore durante l'aggiornamento", "There was an error during the updating procedure",
     nullptr, "Une erreur s'est produite pendant la mise à jour"},
    {14, "Aggiornamento dati interrotto", "Updating procedure stopped", nullptr, "Mise à jour arrêtée"},
    {15, "Aggiornamento completato", "Update completed", nullptr, "Mise à jour complétée"},
    {16, "Sei sicuro di voler procedere con una versione non aggiornata del programma?",
     "Are you sure you want to continue with an old version of the software?", nullptr,
     "Êtes-vous sûr de vouloir continuer avec une version non mise à jour du programme?"},
    {17, "Attenzione", "Attention", nullptr, "Attention"},
    {20, "Downloading ", "Downloading ", nullptr, "Téléchargement "},
    {21, "Uncompressing ", "Uncompressing ", nullptr, "Décompression "},
    {22, "Impossibile scaricare files dal sito", "Impossible to download the files from the website", nullptr,
     "Impossible de télécharger les fichiers du site"},
    {24, "Controllo storici disponibili...", "Checking available historical data to download...", nullptr,
     "Recherche des historiques disponibles..."},
    {27, "Storici Intraday", "Intraday historical data", nullptr, "Historiques Intraday"},
    {28, " Nessun file storico disponibile", " No historical data available for download", nullptr,
     " Aucun fichier historique disponible"},
    {31, " Downloading new version...", " Downloading new version...", nullptr,
     " Téléchargement de la nouvelle version..."},
    {32, "Al termine dell'installazione della nuova versione rieseguire nuovamente il programma",
     "After installing the new version, please launch the program again", nullptr,
     "À la fin de l'installation de la nouvelle version, relancez le programme"},
    {33,
     "E' disponibile una versione del programma più recente di quella attuale. Scaricare da internet?\r\n\r\n"
     "Scegliere SI per scaricare e installare la versione nuova del programma.\r\n"
     "Scegliendo NO si rischia di compromettere la base dati poichè l'aggiornamento\r\n"
     "potrebbe contenere delle modifiche strutturali e necessarie al corretto funzionamento.",
     "A new version is available. Do you want to download it?\r\n\r\n"
     "Choose YES to download and install the new version.\r\n"
     "By choosing NO you risk to have an incorrect historical database since the new version\r\n"
     "could contain modifications necessary for the program to work properly.",
     nullptr,
     "Une version du programme plus récente que la version actuelle est disponible. La télécharger d'internet?\r\n\r\n"
     "Choisissez OUI pour télécharger et installer la nouvelle version du programme.\r\n"
     "En choisissant NON vous risquez de compromettre la base de données car la mise à jour\r\n"
     "pourrait contenir des modifications structurelles nécessaires au bon fonctionnement."},
    {40, "Invia file di log in caso di errore del programma",
     "Send the log file if the program is not working properly", nullptr,
     "Envoyer le fichier log en cas d'erreur du programme"},
    {53, "Errore durante l'elaborazione dei dati: ", "Error during the updating procedure: ", nullptr,
     "Erreur pendant le traitement des données: "},
    {54, "Errore durante la ricerca dei files da elaborare", "Error occured when checking the files to update:",
     nullptr, "Erreur pendant la recherche des fichiers à traiter"},
    {55, ": questa cartella non esiste, impossibile effettuare l'aggiornamento del file in corso",
     ": this folder doesn't exist, the program can't continue updating the current file", nullptr,
     ": ce dossier n'existe pas, impossible de mettre à jour le fichier en cours"},
    {56, ": impossibile creare la cartella", ": unable to create this folder", nullptr,
     ": impossible de créer le dossier"},
    {58, "Impossibile visualizzare il file ", "Impossible to show the file ", nullptr,
     "Impossible d'afficher le fichier "},
    {59, ": Cartella inesistente, vuoi crearla?", ": the folder doesn't exist, do you want to create it?", nullptr,
     ": Dossier inexistant, voulez-vous le créer?"},
    {60, ": File non valido", ": invalid file", nullptr, ": Fichier non valide"},
    {62, "Errore", "Error", nullptr, "Erreur"},
    {63, "Lingua", "Language", nullptr, "Langue"},
    {75, "Aggiorna file ASCII", "Update ASCII file", nullptr, "Mettre à jour fichier ASCII"},
    {76, "Esegui Split", "Automatic split", nullptr, "Exécuter Split"},
    {77, "Inserisci nuovi simboli", "Insert new symbols", nullptr, "Insérer nouveaux symboles"},
    {80, "Visualizza manutenzioni", "Show maintenances", nullptr, "Visualiser fichier log"},
    {81, "Aggiorna dopo ricerca automatica", "Update after download", nullptr,
     "Mettre à jour après recherche automatique"},
    {85, "Ultimo aggiornamento", "Last update", "Ultimo aggiornamento", "Dernière mise à jour"},
    {86, "Impostazioni", "Settings", "Configuraciòn", "Paramètres"},
    {87, "Altri servizi", "Other Services", "Otros Servicios", "Autres services"},
    {88, "Visualizza Dati", "Watch Data", "Mira los datos", "Regarder les données"},
    {89, "Ricerca Strumenti", "Search Instruments", "Busqueda Instrumentos", "Rechercher Instruments"},
    {90, "Chiave di codifica", "Cipher key", "Clave de cifrado", "Clé de chiffrement"},
    {91, "Alcune righe dei file di aggiornamento non si decifrano con la chiave di codifica (ChiaveCodifica in "
         "Installazione.ini), che non è ancora confermata.",
     "Some lines of the update files do not decipher with the cipher key (ChiaveCodifica in Installazione.ini), "
     "which is not yet confirmed.",
     "Algunas líneas de los archivos de actualización no se descifran con la clave de cifrado (ChiaveCodifica en "
     "Installazione.ini), que aún no está confirmada.",
     "Des lignes des fichiers de mise à jour ne se déchiffrent pas avec la clé de chiffrement (ChiaveCodifica dans "
     "Installazione.ini), qui n'est pas encore confirmée."},
    {92, "Probabile errore di battitura nella lettera ", "Probably a typing error in letter ",
     "Probable error de escritura en la letra ", "Probable faute de frappe à la lettre "},
    {93, "La chiave è esattamente quella data dal fornitore?\n\nSì: la chiave è confermata, i file si applicano e "
         "le righe danneggiate si tralasciano e si segnalano.\nNo: nessun file di testo si applica e restano tutti; "
         "correggere la chiave in Installazione.ini. Se un aggiornamento successivo ha file che provano la chiave, "
         "quei file si applicano senza altra domanda, tralasciando le righe danneggiate.",
     "Is the key exactly as the provider gave it?\n\nYes: the key is confirmed, the files are applied and damaged "
     "lines are passed over and reported.\nNo: no text file is applied and all of them stay; correct the key in "
     "Installazione.ini. If a later update has files that prove the key, those files are applied without another "
     "question, damaged lines passed over.",
     "¿Es la clave exactamente la que dio el proveedor?\n\nSí: la clave queda confirmada, los archivos se aplican "
     "y las líneas dañadas se omiten y se notifican.\nNo: no se aplica ningún archivo de texto y quedan todos; "
     "corregir la clave en Installazione.ini. Si una actualización posterior tiene archivos que prueban la clave, "
     "se aplican sin otra pregunta, omitiendo las líneas dañadas.",
     "La clé est-elle exactement celle donnée par le fournisseur?\n\nOui: la clé est confirmée, les fichiers "
     "s'appliquent et les lignes endommagées sont ignorées et signalées.\nNon: aucun fichier texte ne s'applique "
     "et ils restent tous; corriger la clé dans Installazione.ini. Si une mise à jour ultérieure a des fichiers qui "
     "prouvent la clé, ils s'appliquent sans autre question, les lignes endommagées ignorées."},
    {94, "riga", "line", "línea", "ligne"},
    {161, "ChiaveCodifica in Installazione.ini non è ancora provata dai file di aggiornamento nelle lettere ",
     "ChiaveCodifica in Installazione.ini is not yet proven by the update files at letters ",
     "ChiaveCodifica en Installazione.ini aún no está probada por los archivos de actualización en las letras ",
     "ChiaveCodifica dans Installazione.ini n'est pas encore prouvée par les fichiers de mise à jour aux lettres "},
    {162, " (contate da 1), che arrivano ai valori scritti: confrontarle con la chiave data dal fornitore. I file "
          "sono stati applicati: se una lettera è diversa, i valori che raggiunge (prezzi, volumi, nomi) sono "
          "sbagliati nei giorni applicati con questa chiave; corretta ChiaveCodifica, il prossimo aggiornamento "
          "rimette quei giorni come li dà la chiave giusta. Questo avviso non si ripete per questa chiave.",
     " (counted from 1), which reach the values written: compare them with the key the provider gave. The files "
     "were applied: if a letter differs, the values it reaches (prices, volumes, names) are wrong in the days "
     "applied with this key; once ChiaveCodifica is corrected, the next update puts those days back as the right "
     "key gives them. This notice is not repeated for this key.",
     " (contadas desde 1), que llegan a los valores escritos: compararlas con la clave dada por el proveedor. Los "
     "archivos se han aplicado: si una letra es distinta, los valores a los que llega (precios, volúmenes, nombres) "
     "están mal en los días aplicados con esta clave; corregida ChiaveCodifica, la próxima actualización deja esos "
     "días como los da la clave correcta. Este aviso no se repite para esta clave.",
     " (comptées à partir de 1), qui atteignent les valeurs écrites: les comparer avec la clé donnée par le "
     "fournisseur. Les fichiers ont été appliqués: si une lettre diffère, les valeurs qu'elle atteint (prix, volumes, "
     "noms) sont fausses dans les jours appliqués avec cette clé; une fois ChiaveCodifica corrigée, la prochaine "
     "mise à jour remet ces jours tels que la bonne clé les donne. Cet avis ne se répète pas pour cette clé."},
    {163, "Aggiornamento eseguito senza le righe non applicabili, elencate nel log: ",
     "Update done without the lines that cannot be applied, listed in the log: ",
     "Actualización realizada sin las líneas no aplicables, listadas en el log: ",
     "Mise à jour effectuée sans les lignes inapplicables, listées dans le journal: "},
    {164, "ChiaveCodifica di Installazione.ini confermata: il prossimo aggiornamento applica i file di testo in "
          "attesa, tralasciando e segnalando le righe danneggiate.",
     "ChiaveCodifica of Installazione.ini confirmed: the next update applies the waiting text files, passing over "
     "and reporting the damaged lines.",
     "ChiaveCodifica de Installazione.ini confirmada: la próxima actualización aplica los archivos de texto en "
     "espera, omitiendo y notificando las líneas dañadas.",
     "ChiaveCodifica de Installazione.ini confirmée: la prochaine mise à jour applique les fichiers texte en "
     "attente, en ignorant et signalant les lignes endommagées."},
    {165, "ChiaveCodifica è cambiata: i giorni applicati con la chiave di prima, non provata dai file (",
     "ChiaveCodifica changed: the days applied with the key before, not proven by the files (",
     "ChiaveCodifica ha cambiado: los días aplicados con la clave de antes, no probada por los archivos (",
     "ChiaveCodifica a changé: les jours appliqués avec la clé d'avant, non prouvée par les fichiers ("},
    {166, " file di aggiornamento, da ", " update files, from ", " archivos de actualización, desde ",
     " fichiers de mise à jour, depuis "},
    {167, ") si applicano di nuovo con la chiave di ora.", ") are applied again with the key as it is now.",
     ") se aplican de nuevo con la clave de ahora.", ") sont appliqués de nouveau avec la clé d'à présent."},
    {kTestoProgrammaAggiornato, "Programma aggiornato alla versione ", "Program updated to version ",
     "Programa actualizado a la versión ", "Programme mis à jour à la version "},
    {170, " o ", " or ", " o ", " ou "},
};

// Gives the row of an id, or nullptr when Tabella has none. The index is built on the first call
// and reused by every later one. A function-local static is initialised once, even when first
// calls run concurrently, and its pointers stay valid because Tabella is a static array.
const Voce* Trova(int32_t id) {
  static const std::map<int32_t, const Voce*> indice = [] {
    std::map<int32_t, const Voce*> m;
    // emplace leaves an existing entry in place, so if two rows shared an id, the first one in
    // Tabella would win and the second would never be reached.
    for (const Voce& v : Tabella) m.emplace(v.id, &v);
    return m;
  }();
  auto it = indice.find(id);
  return it == indice.end() ? nullptr : it->second;
}

}  // namespace

// Worked cases: (62, 2) finds the row and returns "Error". (10, 3) finds the row, but its Spanish
// field is nullptr, so it gives the placeholder. (1, 5) falls to default, leaves testo null, and
// also gives the placeholder. (99, 1) has no row and returns before the switch is reached.
std::string TestoLinguaIn(int32_t id, int32_t lingua) {
  const Voce* v = Trova(id);
  // An unknown id returns here, before the language is looked at.
  if (!v) return Segnaposto;
  const char* testo = nullptr;
  // The case numbers must match Voce's field order; any other language, zero and negatives
  // included, leaves testo null.
  switch (lingua) {
    case 1: testo = v->italiano; break;
    case 2: testo = v->inglese; break;
    case 3: testo = v->spagnolo; break;
    case 4: testo = v->francese; break;
    default: break;
  }
  // A null field and an empty one are treated alike, so the result is never an empty string.
  if (!testo || !*testo) return Segnaposto;
  // The text is copied into a new std::string, which callers may extend; the tests join ids 1 and
  // 2 this way into one sentence.
  return testo;
}

// Reads Stato().LinguaCorrente on every call and caches nothing, so a change of language shows in
// the next text asked for. A current language outside 1 to 4 yields the placeholder for every id.
std::string TestoLingua(int32_t id) { return TestoLinguaIn(id, Stato().LinguaCorrente); }
