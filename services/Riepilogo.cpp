/*
 * Collects the failures of a run and turns them into a summary printed at its end, in Italian,
 * English or French. Every report goes through Registra. It marks the run as failed in the shared
 * Stato() and merges the report into a mutex-guarded list that holds one entry per cause, in the
 * order each cause was first reported. Repeats are counted, or their distinct details are joined.
 * RigheRiepilogoFallimenti works on a copy of that list and builds a header plus one line per
 * cause from the Testi table, putting in the program name, the log path and the program folder.
 * ScriviRiepilogoFallimenti writes those lines to a stream, and AzzeraFallimenti empties the list.
 */
#include "services/Riepilogo.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mErrori.h"

namespace {

// One row of the summary texts: the cause it describes, and for each of the three languages what
// went wrong and what the user should do about it.
struct TestoCausa {
  // Looked up by TestoDi; the table is searched in order, so a cause listed twice would only ever
  // show its first row.
  CausaFallimento causa;
  // What failed, then what to do: Italian, English, French.
  const char* cosa[3];
  // Appended to the line after the count and any space figures, followed by a full stop, so these
  // texts carry no final punctuation. They may hold Programma.ini, %p or %c, which
  // RigheRiepilogoFallimenti replaces.
  const char* rimedio[3];
};

// The entry for CausaFallimento::Altro must stay last: TestoDi falls back to the final element for
// any cause missing from this table, so the generic text covers it.
const TestoCausa Testi[] = {
    {CausaFallimento::Installazione,
     {"mancano valori in Installazione.ini", "values are missing from Installazione.ini",
      "des valeurs manquent dans Installazione.ini"},
     {"scriverli in Installazione.ini della cartella del programma, con i valori del fornitore",
      "write them in Installazione.ini of the program folder, with the provider's values",
      "les écrire dans Installazione.ini du dossier du programme, avec les valeurs du fournisseur"}},
    {CausaFallimento::InstallazioneAssente,
     {"Installazione.ini non c'è nella cartella del programma", "Installazione.ini is not in the program folder",
      "Installazione.ini n'est pas dans le dossier du programme"},
     {"metterci il file con i valori del fornitore, leggibile solo dall'utente (chmod 600)",
      "put the file with the provider's values there, readable by the user only (chmod 600)",
      "y mettre le fichier avec les valeurs du fournisseur, lisible par l'utilisateur seul (chmod 600)"}},
    {CausaFallimento::InstallazioneIlleggibile,
     {"Installazione.ini non si può leggere", "Installazione.ini cannot be read", "Installazione.ini ne peut pas être lu"},
     {"renderlo leggibile dall'utente che esegue il programma (chmod 600)",
      "make it readable by the user who runs the program (chmod 600)",
      "le rendre lisible par l'utilisateur qui exécute le programme (chmod 600)"}},
    {CausaFallimento::ImpostazioniIlleggibili,
     {"Programma.ini non si può leggere", "Programma.ini cannot be read", "Programma.ini ne peut pas être lu"},
     {"renderlo leggibile dall'utente che esegue il programma (chmod 600) e riavviare",
      "make it readable by the user who runs the program (chmod 600) and start again",
      "le rendre lisible par l'utilisateur qui exécute le programme (chmod 600) et relancer"}},
    {CausaFallimento::ImpostazioniNonScrivibili,
     {"Programma.ini non si può scrivere", "Programma.ini cannot be written", "Programma.ini ne peut pas être écrit"},
     {"renderlo scrivibile dall'utente che esegue il programma (chmod 600) e riprovare: nulla vi è stato scritto",
      "make it writable by the user who runs the program (chmod 600) and try again: nothing was written to it",
      "le rendre inscriptible par l'utilisateur qui exécute le programme (chmod 600) et réessayer: rien n'y a été "
      "écrit"}},
    {CausaFallimento::ImpostazioniDanneggiate,
     {"Programma.ini non dà più la cartella di lavoro ([GEN] RAvaduvad), che contiene un database",
      "Programma.ini no longer gives the work folder ([GEN] RAvaduvad), which holds a database",
      "Programma.ini ne donne plus le dossier de travail ([GEN] RAvaduvad), qui contient une base de données"},
     {"correggere la riga indicata, o rimettere [GEN] RAvaduvad=<cartella di lavoro registrata>, e riavviare: "
      "nulla è stato scaricato né cambiato",
      "correct the line named, or put back [GEN] RAvaduvad=<the work folder registered>, and start again: nothing "
      "was downloaded or changed",
      "corriger la ligne indiquée, ou remettre [GEN] RAvaduvad=<le dossier de travail enregistré>, et relancer: "
      "rien n'a été téléchargé ni changé"}},
    {CausaFallimento::ImpostazioniNonTesto,
     {"Programma.ini contiene byte che non sono testo: è danneggiato (per esempio da un'interruzione di corrente "
      "mentre si scriveva)",
      "Programma.ini holds bytes that are not text: it is damaged (by a power cut while it was written, for "
      "example)",
      "Programma.ini contient des octets qui ne sont pas du texte: il est endommagé (par exemple par une coupure de "
      "courant pendant son écriture)"},
     {"correggere la riga indicata, o rimettere il file da una copia, e riavviare: nulla è stato scaricato né "
      "cambiato",
      "correct the line named, or put the file back from a copy, and start again: nothing was downloaded or changed",
      "corriger la ligne indiquée, ou remettre le fichier depuis une copie, et relancer: rien n'a été téléchargé ni "
      "changé"}},
    {CausaFallimento::ImpostazioniAssenti,
     {"Programma.ini non c'è più, e la cartella di lavoro che questo programma aggiorna contiene un database",
      "Programma.ini is gone, and the work folder this program updates holds a database",
      "Programma.ini n'est plus là, et le dossier de travail que ce programme met à jour contient une base de "
      "données"},
     {"rimettere il file da una copia, o scriverlo con la riga [GEN], RAvaduvad=<cartella di lavoro registrata>, la "
      "riga [MODULI] e le ultime chiavi registrate, e riavviare: nulla è stato scaricato né cambiato; per iniziare "
      "invece un nuovo database, scriverlo con le sole righe [GEN] e RAvaduvad=<una cartella vuota>",
      "put the file back from a copy, or write it with the line [GEN], RAvaduvad=<the work folder registered>, the "
      "line [MODULI] and the last keys registered, and start again: nothing was downloaded or changed; to start a "
      "new database instead, write it with the lines [GEN] and RAvaduvad=<an empty folder> alone",
      "remettre le fichier depuis une copie, ou l'écrire avec la ligne [GEN], RAvaduvad=<le dossier de travail "
      "enregistré>, la ligne [MODULI] et les dernières clés enregistrées, et relancer: rien n'a été téléchargé ni "
      "changé; pour commencer plutôt une nouvelle base de données, l'écrire avec les seules lignes [GEN] et "
      "RAvaduvad=<un dossier vide>"}},
    {CausaFallimento::ChiaveModuloPerduta,
     {"Programma.ini non dà più la chiave di un modulo ([MODULI]), e il suo database c'è",
      "Programma.ini no longer gives the key of a module ([MODULI]), and its database is there",
      "Programma.ini ne donne plus la clé d'un module ([MODULI]), et sa base de données est là"},
     {"correggere la riga indicata, o rimettere nella sezione [MODULI] la chiave di ogni modulo nominato (l'ultima "
      "registrata, qui sopra), e riavviare: nulla è stato scaricato né cambiato; senza la chiave il modulo "
      "riprenderebbe gli ultimi cinque giorni, registrandoli una seconda volta",
      "correct the line named, or put back in the section [MODULI] the key of every module named (the last one "
      "registered, above), and start again: nothing was downloaded or changed; without its key the module would "
      "take the last five days again, recording them a second time",
      "corriger la ligne indiquée, ou remettre dans la section [MODULI] la clé de chaque module nommé (la dernière "
      "enregistrée, ci-dessus), et relancer: rien n'a été téléchargé ni changé; sans sa clé le module reprendrait "
      "les cinq derniers jours, en les enregistrant une seconde fois"}},
    {CausaFallimento::CartellaProgramma,
     {"la cartella del programma non è scrivibile", "the program folder cannot be written",
      "le dossier du programme n'est pas inscriptible"},
     {"renderla scrivibile dall'utente che esegue il programma (chmod u+w): vi scrive impostazioni, log e "
      "download; la prossima esecuzione riprova",
      "make it writable by the user who runs the program (chmod u+w): the settings, the log and the downloads "
      "are written there; the next run tries again",
      "le rendre inscriptible par l'utilisateur qui exécute le programme (chmod u+w): les paramètres, le journal "
      "et les téléchargements y sont écrits; la prochaine exécution réessaie"}},
    {CausaFallimento::NessunServer,
     {"nessun server dei dati ha risposto", "no data server answered", "aucun serveur de données n'a répondu"},
     {"controllare la rete, HTTPUrlServer1/2 e [CONNECTION]; la prossima esecuzione riprova",
      "check the network, HTTPUrlServer1/2 and [CONNECTION]; the next run tries again",
      "vérifier le réseau, HTTPUrlServer1/2 et [CONNECTION]; la prochaine exécution réessaie"}},
    {CausaFallimento::ServizioInErrore,
     {"il servizio dei dati ha risposto con un errore", "the data service answered with an error",
      "le service de données a répondu par une erreur"},
     {"la rete funziona ma il servizio non è disponibile: la prossima esecuzione riprova; se si ripete, avvisare "
      "il fornitore",
      "the network works but the service is not available: the next run tries again; if it happens again, tell "
      "the provider",
      "le réseau fonctionne mais le service n'est pas disponible: la prochaine exécution réessaie; si cela se "
      "répète, prévenir le fournisseur"}},
    {CausaFallimento::ElencoNonRicevuto,
     {"il servizio non ha elencato gli archivi dei moduli", "the service did not list the archives of the modules",
      "le service n'a pas listé les archives des modules"},
     {"la prossima esecuzione riprova; se si ripete, avvisare il fornitore",
      "the next run tries again; if it happens again, tell the provider",
      "la prochaine exécution réessaie; si cela se répète, prévenir le fournisseur"}},
    {CausaFallimento::ArchivioNonRicevuto,
     {"archivio non ricevuto per intero o non estratto", "archive not received whole or not extracted",
      "archive non reçue en entier ou non extraite"},
     {"la prossima esecuzione lo riprova con i successivi", "the next run tries it again with the ones after it",
      "la prochaine exécution la réessaie avec les suivantes"}},
    {CausaFallimento::ServerFermo,
     {"il server dei dati ha smesso di inviare l'archivio", "the data server stopped sending the archive",
      "le serveur de données a cessé d'envoyer l'archive"},
     {"la prossima esecuzione lo riprova con i successivi; se si ripete, avvisare il fornitore",
      "the next run tries it again with the ones after it; if it happens again, tell the provider",
      "la prochaine exécution la réessaie avec les suivantes; si cela se répète, prévenir le fournisseur"}},
    {CausaFallimento::PasswordArchivio,
     {"la password degli archivi è errata", "the archives' password is wrong", "le mot de passe des archives est erroné"},
     {"controllare CodiceUtente in Installazione.ini", "check CodiceUtente in Installazione.ini",
      "vérifier CodiceUtente dans Installazione.ini"}},
    {CausaFallimento::FileNonApplicato,
     {"file di aggiornamento non applicato", "update file not applied", "fichier de mise à jour non appliqué"},
     {"resta per la prossima esecuzione; la riga del log che lo nomina dice perché",
      "it stays for the next run; the log line that names it says why",
      "il reste pour la prochaine exécution; la ligne du journal qui le nomme dit pourquoi"}},
    {CausaFallimento::GiornaleIlleggibile,
     {"il giornale dell'aggiornamento interrotto non si legge per intero: nessun file di aggiornamento applicato",
      "the journal of the interrupted update cannot be read whole: no update file applied",
      "le journal de la mise à jour interrompue ne se lit pas en entier: aucun fichier de mise à jour appliqué"},
     {"il log dice cosa fare: rimettere i dati da una copia di sicurezza e poi eliminare il giornale, o avviare la "
      "versione del programma che l'ha scritto",
      "the log says what to do: put the data back from a backup and then delete the journal, or start the version "
      "of the program that wrote it",
      "le journal d'exécution dit quoi faire: remettre les données depuis une sauvegarde puis supprimer le journal, "
      "ou lancer la version du programme qui l'a écrit"}},
    {CausaFallimento::ChiaveErrata,
     {"ChiaveCodifica non decifra i file di aggiornamento", "ChiaveCodifica does not decipher the update files",
      "ChiaveCodifica ne déchiffre pas les fichiers de mise à jour"},
     {"correggere ChiaveCodifica in Installazione.ini: i file restano e la prossima esecuzione li applica",
      "correct ChiaveCodifica in Installazione.ini: the files stay and the next run applies them",
      "corriger ChiaveCodifica dans Installazione.ini: les fichiers restent et la prochaine exécution les applique"}},
    {CausaFallimento::ChiaveNonConfermata,
     {"righe dei file di aggiornamento che non si decifrano, con ChiaveCodifica non ancora confermata",
      "lines of the update files that do not decipher, with ChiaveCodifica not yet confirmed",
      "des lignes des fichiers de mise à jour ne se déchiffrent pas, avec ChiaveCodifica pas encore confirmée"},
     {"i file di testo restano: se ChiaveCodifica in Installazione.ini non è esattamente quella data dal fornitore "
      "correggerla; se lo è, confermarla con il comando \"%p -confermachiave\" (o nella finestra del programma) e "
      "la prossima esecuzione li applica",
      "the text files stay: if ChiaveCodifica in Installazione.ini is not exactly as the provider gave it, correct "
      "it; if it is, confirm it with the command \"%p -confermachiave\" (or in the program's window) and the next "
      "run applies them",
      "les fichiers texte restent: si ChiaveCodifica dans Installazione.ini n'est pas exactement celle donnée par "
      "le fournisseur, la corriger; si elle l'est, la confirmer avec la commande \"%p -confermachiave\" (ou dans "
      "la fenêtre du programme) et la prochaine exécution les applique"}},
    {CausaFallimento::ChiaveMalformata,
     {"ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole",
      "ChiaveCodifica in Installazione.ini is not 49 lower-case letters",
      "ChiaveCodifica dans Installazione.ini n'est pas de 49 lettres minuscules"},
     {"correggerla com'è data dal fornitore; nulla è stato scaricato né applicato e la prossima esecuzione "
      "riprende da qui",
      "correct it as the provider gave it; nothing was downloaded or applied and the next run goes on from here",
      "la corriger telle que le fournisseur l'a donnée; rien n'a été téléchargé ni appliqué et la prochaine "
      "exécution reprend d'ici"}},
    {CausaFallimento::FileInAttesa,
     {"file di aggiornamento in attesa dietro un file non applicato", "update files waiting behind one not applied",
      "fichiers de mise à jour en attente derrière un fichier non appliqué"},
     {"si applicano dopo di esso, nell'ordine, quando quello si applica",
      "they are applied after it, in their order, once it is applied",
      "ils s'appliquent après lui, dans l'ordre, quand il s'applique"}},
    {CausaFallimento::FileScartato,
     {"file di aggiornamento non applicabile, messo da parte", "update file that can never be applied, set aside",
      "fichier de mise à jour inapplicable, mis de côté"},
     {"i giorni che conteneva mancano: richiederli al fornitore",
      "the days it held are missing: ask the provider for them",
      "les jours qu'il contenait manquent: les demander au fournisseur"}},
    {CausaFallimento::RigaScartata,
     {"righe di aggiornamento non applicabili, tralasciate", "update lines that can never be applied, passed over",
      "lignes de mise à jour inapplicables, ignorées"},
     {"il resto è stato applicato; il log le elenca: segnalarle al fornitore",
      "the rest was applied; the log lists them: tell the provider",
      "le reste a été appliqué; le journal les liste: les signaler au fournisseur"}},
    {CausaFallimento::SecondaIstanza,
     {"un'altra copia del programma era già attiva", "another copy of the program was already running",
      "une autre copie du programme était déjà active"},
     {"ne gira una sola per utente alla volta; chiudere la finestra lasciata aperta o, con due cartelle del "
      "programma, dare alle righe crontab della seconda altri orari",
      "only one runs per user at a time; close the window left open or, with two program folders, give the "
      "second one's crontab lines other times",
      "une seule tourne par utilisateur à la fois; fermer la fenêtre restée ouverte ou, avec deux dossiers du "
      "programme, donner d'autres horaires aux lignes crontab du second"}},
    {CausaFallimento::Pianificazione,
     {"esecuzioni pianificate non registrate", "scheduled runs not registered", "exécutions planifiées non enregistrées"},
     {"installare cron (il comando crontab) e rieseguire -setup", "install cron (the crontab command) and run -setup again",
      "installer cron (la commande crontab) et relancer -setup"}},
    {CausaFallimento::AggiornamentoProgramma,
     {"la nuova versione del programma non è stata installata", "the new version of the program was not installed",
      "la nouvelle version du programme n'a pas été installée"},
     {"la versione attuale resta in uso; il log del programma dice perché",
      "the current version stays in use; the program's log says why",
      "la version actuelle reste en service; le journal du programme dit pourquoi"}},
    {CausaFallimento::StoricoNonInstallato,
     {"storico non installato", "history not installed", "historique non installé"},
     {"la prossima esecuzione lo riprova", "the next run tries it again", "la prochaine exécution le réessaie"}},
    {CausaFallimento::CartellaLavoro,
     {"la cartella di lavoro non è impostata o non è utilizzabile", "the work folder is not set or cannot be used",
      "le dossier de travail n'est pas défini ou n'est pas utilisable"},
     {"impostare [GEN] RAvaduvad in Programma.ini su una cartella esistente e scrivibile",
      "set [GEN] RAvaduvad in Programma.ini to an existing, writable folder",
      "définir [GEN] RAvaduvad dans Programma.ini sur un dossier existant et inscriptible"}},
    {CausaFallimento::CartellaLavoroAssente,
     {"la cartella di lavoro non esiste", "the work folder does not exist", "le dossier de travail n'existe pas"},
     {"è su un disco esterno o di rete non montato? Montarlo; altrimenti correggere [GEN] RAvaduvad in "
      "Programma.ini (la cartella esatta, senza spazi né virgolette attorno), e riavviare: nulla è stato scaricato "
      "né cambiato",
      "is it on an external or network disk that is not mounted? Mount it; otherwise correct [GEN] RAvaduvad in "
      "Programma.ini (the exact folder, with no blanks or quotes around it), and start again: nothing was "
      "downloaded or changed",
      "est-il sur un disque externe ou réseau non monté? Le monter; sinon corriger [GEN] RAvaduvad dans "
      "Programma.ini (le dossier exact, sans espaces ni guillemets autour), et relancer: rien n'a été téléchargé ni "
      "changé"}},
    {CausaFallimento::CartellaLavoroSenzaDatabase,
     {"la cartella di lavoro non contiene più il database che questo programma aggiorna",
      "the work folder no longer holds the database this program updates",
      "le dossier de travail ne contient plus la base de données que ce programme met à jour"},
     {"il suo disco è montato? Montarlo (o rimettere il database al suo posto) e riavviare: nulla è stato scaricato "
      "né cambiato; se invece è stato tolto di proposito, togliere %c/DatabaseAggiornato.txt e la prossima "
      "esecuzione riparte da ciò che la cartella contiene",
      "is its disk mounted? Mount it (or put the database back in its place) and start again: nothing was "
      "downloaded or changed; if it was taken away on purpose, remove %c/DatabaseAggiornato.txt and the next run "
      "starts from what the folder holds",
      "son disque est-il monté? Le monter (ou remettre la base de données à sa place) et relancer: rien n'a été "
      "téléchargé ni changé; s'il a été enlevé exprès, supprimer %c/DatabaseAggiornato.txt et la prochaine "
      "exécution repart de ce que contient le dossier"}},
    {CausaFallimento::CartellaIntraday,
     {"la cartella intraday non c'è e non è stata creata", "the intraday folder is missing and was not made",
      "le dossier intraday manque et n'a pas été créé"},
     {"crearla o rimuovere quanto ne impedisce la creazione: i file di aggiornamento intraday restano e la "
      "prossima esecuzione li applica",
      "make it, or remove what keeps it from being made: the intraday update files stay and the next run "
      "applies them",
      "le créer, ou enlever ce qui empêche sa création: les fichiers de mise à jour intraday restent et la "
      "prochaine exécution les applique"}},
    {CausaFallimento::ProgrammaFinale,
     {"il programma da avviare alla fine (-exe=) non è partito", "the program to start at the end (-exe=) did not start",
      "le programme à lancer à la fin (-exe=) n'a pas démarré"},
     {"correggere il programma dato con -exe= nella riga crontab (percorso e permesso di esecuzione)",
      "correct the program given with -exe= in the crontab line (its path and execute permission)",
      "corriger le programme donné avec -exe= dans la ligne crontab (chemin et droit d'exécution)"}},
    {CausaFallimento::SpazioDisco,
     {"il disco è pieno", "the disk is full", "le disque est plein"},
     {"liberare spazio: la prossima esecuzione riprende da dove questa si è fermata",
      "free some space: the next run goes on from where this one stopped",
      "libérer de l'espace: la prochaine exécution reprend là où celle-ci s'est arrêtée"}},
    {CausaFallimento::NonScrivibile,
     {"un file o una cartella dei dati non si può scrivere", "a file or folder of the data cannot be written",
      "un fichier ou un dossier des données ne peut pas être écrit"},
     {"renderlo scrivibile dall'utente che esegue il programma (chmod u+w; chattr -i; un disco montato in sola "
      "lettura va rimontato in scrittura): la prossima esecuzione riprende da dove questa si è fermata",
      "make it writable by the user who runs the program (chmod u+w; chattr -i; a disk mounted read-only must be "
      "mounted read-write): the next run goes on from where this one stopped",
      "le rendre inscriptible par l'utilisateur qui exécute le programme (chmod u+w; chattr -i; un disque monté en "
      "lecture seule doit être remonté en écriture): la prochaine exécution reprend là où celle-ci s'est arrêtée"}},
    {CausaFallimento::ErroreDisco,
     {"errore di lettura o scrittura del disco", "the disk gave a read or write error",
      "erreur de lecture ou d'écriture du disque"},
     {"controllare il disco (dmesg, fsck) e i suoi cavi: la prossima esecuzione riprende da dove questa si è fermata",
      "check the disk (dmesg, fsck) and its cables: the next run goes on from where this one stopped",
      "vérifier le disque (dmesg, fsck) et ses câbles: la prochaine exécution reprend là où celle-ci s'est arrêtée"}},
    {CausaFallimento::CollegamentoRifiutato,
     {"collegamento simbolico della cartella di lavoro rifiutato", "symbolic link of the work folder refused",
      "lien symbolique du dossier de travail refusé"},
     {"montare il disco a cui porta o rimettere al suo posto la cartella (si segue solo il collegamento a una "
      "cartella di titoli): i file di testo restano e la prossima esecuzione li applica",
      "mount the disk it leads to or put the folder back in its place (only a link to a group folder is "
      "followed): the text files stay and the next run applies them",
      "monter le disque auquel il mène ou remettre le dossier à sa place (seul un lien vers un dossier de titres "
      "est suivi): les fichiers texte restent et la prochaine exécution les applique"}},
    {CausaFallimento::Impostazioni,
     {"un valore di Programma.ini non è valido", "a value of Programma.ini is not valid",
      "une valeur de Programma.ini n'est pas valide"},
     {"correggerlo o toglierlo (vale allora il predefinito) e riavviare",
      "correct or remove it (the default then applies) and start again",
      "la corriger ou la supprimer (la valeur par défaut s'applique alors) et relancer"}},
    {CausaFallimento::Altro,
     {"un passo dell'esecuzione non è riuscito", "a step of the run failed", "une étape de l'exécution a échoué"},
     {"il log dice quale", "the log says which", "le journal dit laquelle"}},
};

// Serialises every read and write of Registrati, so reports from several threads are merged
// without losing counts or details.
std::mutex Guardia;
// The failures reported since the last AzzeraFallimenti, at most one entry per cause, kept in the
// order each cause first arrived.
std::vector<FallimentoRegistrato> Registrati;

// Maps the program's language setting to a column of the text arrays: 2 picks the English texts
// (index 1), 4 the French (index 2), and any other value, including unknown ones, the Italian
// (index 0), so the index is always in range.
int IndiceLingua(int lingua) { return lingua == 2 ? 1 : lingua == 4 ? 2 : 0; }

// Finds the texts for a cause by a linear scan of Testi; the table is small and is read only while
// the summary is built.
const TestoCausa& TestoDi(CausaFallimento causa) {
  for (const TestoCausa& t : Testi)
    if (t.causa == causa) return t;
  // An unlisted cause gets the last row, the generic Altro text, so the caller always receives a
  // valid reference.
  return Testi[sizeof(Testi) / sizeof(Testi[0]) - 1];
}

// Records one failure. spazio, when not null, carries the measured disk shortage that goes with a
// SpazioDisco report.
void Registra(CausaFallimento causa, const std::string& dettaglio, const SpazioMancante* spazio) {
  // Set before the lock and outside the try block, so the run counts as failed even if the entry
  // below cannot be recorded; the summary then still prints a generic line for it.
  Stato().CicloFallito = true;
  // Any exception, such as a failed allocation while joining strings, is swallowed: reporting a
  // failure must not become a failure of its own.
  try {
    std::lock_guard<std::mutex> blocco(Guardia);
    // An archive is named with its module: each module stops at its first archive that fails, so
    // every module that failed is named, not counted as "once more".
    const bool elenca = causa == CausaFallimento::ArchivioNonRicevuto || causa == CausaFallimento::PasswordArchivio ||
                        causa == CausaFallimento::ServerFermo || spazio != nullptr;
    // Only the first entry with the same cause is considered; a cause never has two entries,
    // because a new one is pushed only when none matched.
    for (FallimentoRegistrato& f : Registrati)
      if (f.causa == causa) {
        // The first shortage measured for this cause is kept; later measurements do not overwrite
        // it.
        if (spazio && !f.spazio) f.spazio = *spazio;
        // Details are compared with ", " wrapped around both sides, so whole names match and a
        // name is not found inside a longer one. For example, with f.dettaglio "m1, m12", looking
        // for "m1" searches ", m1, m12, " for ", m1, " and finds it, while "m2" is not found and
        // is appended.
        if (elenca && !dettaglio.empty() && !f.dettaglio.empty() &&
            (", " + f.dettaglio + ", ").find(", " + dettaglio + ", ") == std::string::npos) {
          // A new name is joined to the list without raising volte, so the line names each module
          // once instead of adding "and once more".
          f.dettaglio += ", " + dettaglio;
          return;
        }
        // The same archive short of space again (from the other server) is the same shortage.
        if (spazio && (", " + f.dettaglio + ", ").find(", " + dettaglio + ", ") != std::string::npos) return;
        // Any other repeat is counted. This includes an archive cause whose detail is already
        // listed and a repeat whose entry has no detail yet. The summary shows volte - 1 as the
        // number of extra times.
        ++f.volte;
        // Only the first non-empty detail is kept for causes whose details are not listed, so
        // later ones only raise the count.
        if (f.dettaglio.empty()) f.dettaglio = dettaglio;
        return;
      }
    // The first report of a cause starts its count at 1 and keeps its own copy of the shortage, if
    // any.
    Registrati.push_back({causa, dettaglio, 1, spazio ? std::optional<SpazioMancante>(*spazio) : std::nullopt});
  } catch (...) {
  }
}

}  // namespace

// The general entry point, used for every cause that carries no disk measurement.
void SegnalaFallimento(CausaFallimento causa, const std::string& dettaglio) { Registra(causa, dettaglio, nullptr); }

// Always records under SpazioDisco, with the measurement that RigheRiepilogoFallimenti prints
// through TestoSpazio.
void SegnalaSpazioMancante(const std::string& dettaglio, const SpazioMancante& spazio) {
  Registra(CausaFallimento::SpazioDisco, dettaglio, &spazio);
}

// Classifies an errno-style code from a disk operation and records it. Returns true when the code
// was one of those handled here and a failure was recorded, and false, with nothing recorded, for
// any other code.
bool SegnalaFallimentoDelDisco(int codice, const std::string& dettaglio, const std::optional<SpazioMancante>& misurato) {
  // A shortage measured by the caller is preferred. Failing that, SpazioDelGuasto is asked to
  // measure it from the detail, and an exception there only leaves the measurement empty.
  if (ErroreDiSpazio(codice)) {
    std::optional<SpazioMancante> spazio = misurato;
    try {
      if (!spazio) spazio = SpazioDelGuasto(dettaglio);
    } catch (...) {
    }
    // Without a measurement the shortage is still recorded under SpazioDisco, just without the
    // space figures in its line.
    if (spazio) SegnalaSpazioMancante(dettaglio, *spazio);
    else SegnalaFallimento(CausaFallimento::SpazioDisco, dettaglio);
    return true;
  }
  switch (codice) {
    // Permission refusals, a read-only file system and busy files all need the user to make the
    // target writable, so they share the NonScrivibile advice.
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EBUSY:
      SegnalaFallimento(CausaFallimento::NonScrivibile, dettaglio);
      return true;
    // Device-level errors get the ErroreDisco advice to check the disk and its cables.
    case EIO: case ENXIO: case ENODEV:
      SegnalaFallimento(CausaFallimento::ErroreDisco, dettaglio);
      return true;
    // Other codes are left to the caller, which learns from false that no failure was recorded
    // here.
    default:
      return false;
  }
}

// Bridges the error handler to this summary: the failure is recorded under Altro, with the
// procedure name as its detail.
void SegnalaFallimentoPerErrore(const std::string& procedura) {
  // The current error is taken before GestioneErrore is called, so the text recorded does not
  // depend on what that call does with it.
  auto e = ErroreCorrente();
  GestioneErrore(procedura);
  // The detail becomes "procedure: description" when there is a current error, and the bare
  // procedure name otherwise.
  SegnalaFallimento(CausaFallimento::Altro, procedura + (e ? ": " + e->Descrizione : ""));
}

// Returns a copy taken under the lock, so callers can walk the list without holding the mutex
// while other threads keep reporting.
std::vector<FallimentoRegistrato> FallimentiRegistrati() {
  std::lock_guard<std::mutex> blocco(Guardia);
  return Registrati;
}

// Only the list is emptied; Stato().CicloFallito is left as it is, so a run already marked failed
// still gets a generic summary line.
void AzzeraFallimenti() {
  std::lock_guard<std::mutex> blocco(Guardia);
  Registrati.clear();
}

// Builds the summary lines in the language given by lingua. programma names the program and its
// settings file, and log is printed in the header as where the details are. Returns no lines when
// nothing failed.
std::vector<std::string> RigheRiepilogoFallimenti(const std::string& programma, const std::string& log,
                                                   int lingua) {
  std::vector<FallimentoRegistrato> cause = FallimentiRegistrati();
  // An empty list with the run still marked failed happens when recording itself failed or the
  // list was cleared. The header is then followed by a single generic Altro line, so the failure
  // is not hidden.
  if (cause.empty()) {
    if (!Stato().CicloFallito) return {};
    cause.push_back({CausaFallimento::Altro, {}, 1, std::nullopt});
  }
  // The language column is resolved once; TestoSpazio below receives the raw lingua instead,
  // because it takes the setting itself.
  const int l = IndiceLingua(lingua);
  static const char* const Intestazione[3] = {"%s: esecuzione non riuscita (dettagli in %s):",
                                              "%s: the run failed (details in %s):",
                                              "%s: l'exécution a échoué (détails dans %s):"};
  static const char* const Altre[3] = {" e altre %d volte", " and %d more times", " et %d autres fois"};
  static const char* const UnaAltra[3] = {" e un'altra volta", " and once more", " et une autre fois"};
  std::vector<std::string> righe;
  std::string testa = Intestazione[l];
  // The first %s takes the program name and the second the log path, in that order, because each
  // find starts from the beginning of the string.
  testa.replace(testa.find("%s"), 2, programma);
  testa.replace(testa.find("%s"), 2, log);
  righe.push_back(testa);
  for (const FallimentoRegistrato& f : cause) {
    const TestoCausa& t = TestoDi(f.causa);
    // A write refused before it was made: the disk is short of the room to be left free, not full.
    static const char* const Scarso[3] = {"spazio su disco insufficiente", "not enough disk space",
                                          "espace disque insuffisant"};
    // When the shortage was a write refused in advance, the line opens with the "not enough disk
    // space" text, but the remedy is still the one for SpazioDisco.
    std::string riga = std::string("- ") + (f.spazio && f.spazio->rifiutato ? Scarso[l] : t.cosa[l]);
    // The joined module or archive names, or the first detail recorded, go in brackets after what
    // failed.
    if (!f.dettaglio.empty()) riga += " (" + f.dettaglio + ")";
    // volte counts every report, so the suffix gives the extra ones: volte 2 reads " and once
    // more", and volte 4 reads " and 3 more times".
    if (f.volte == 2) {
      riga += UnaAltra[l];
    } else if (f.volte > 2) {
      std::string altre = Altre[l];
      altre.replace(altre.find("%d"), 2, std::to_string(f.volte - 1));
      riga += altre;
    }
    riga += ": ";
    // For a shortage, the figures from TestoSpazio come before the remedy, separated from it by ";
    // ".
    if (f.spazio) riga += TestoSpazio(*f.spazio, lingua) + "; ";
    // A finished English line reads, for example, "- the disk is full (m1): <space figures>; free
    // some space: the next run goes on from where this one stopped."
    riga += std::string(t.rimedio[l]) + ".";
    // The settings file is named after the program, a command to run by its path, a file of the
    // program folder by its folder.
    for (size_t p = riga.find("Programma.ini"); p != std::string::npos; p = riga.find("Programma.ini", p + 1))
      riga.replace(p, 9, programma);
    // %p becomes the full path of the executable, for the command the user must type, and %c
    // becomes the program folder, for files kept there.
    for (const auto& [segnaposto, testo] : {std::pair<std::string, std::string>{"%p", CartellaProgramma() + "/" + programma},
                                            {"%c", CartellaProgramma()}})
      for (size_t p = riga.find(segnaposto); p != std::string::npos; p = riga.find(segnaposto, p + testo.size()))
        riga.replace(p, segnaposto.size(), testo);
    righe.push_back(riga);
  }
  return righe;
}

// Prints the summary to the given stream, one line each, in the language currently set; prints
// nothing when the run did not fail.
void ScriviRiepilogoFallimenti(std::FILE* flusso) {
  try {
    const StatoProgramma& s = Stato();
    // A relative log name is shown with the program folder in front, so the user can find the log
    // from any directory; an empty or absolute name is used as it is.
    const std::string log = s.NomeLog.empty() || s.NomeLog.front() == '/' ? s.NomeLog
                                                                           : CartellaProgramma() + "/" + s.NomeLog;
    // The program's own executable name is used, so the header and the settings file name match
    // the program the user launched.
    for (const std::string& r : RigheRiepilogoFallimenti(NomeEseguibile(), log, s.LinguaCorrente))
      std::fprintf(flusso, "%s\n", r.c_str());
    // Flushed at once, so the summary reaches the stream even if the process ends right after. Any
    // exception while building or writing it is swallowed.
    std::fflush(flusso);
  } catch (...) {
  }
}
