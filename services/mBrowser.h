// Handing web addresses and mail links to the desktop: the user's browser and mail program are
// reached through the desktop's opener (xdg-open, found on PATH), started with an argument vector
// and never through a shell. A failure (no opener on PATH, a start that fails) is logged and the
// procedures return normally.
//
// Behaviour worth knowing: an address that begins with "https://" is kept as it is; an address
// that would not be handed over as a web address (another scheme or a local path) is not opened
// and the log says so, since the opener would otherwise open local files or programs named by
// outside input.
#pragma once
#include <string>

// The address as it is opened: "http://" in front unless it holds "http://" or begins with
// "https://".
std::string IndirizzoDaAprire(const std::string& indirizzo);
// "mailto:" + address, with "?Subject=..." and "&Body=..." for the non-empty parts, unencoded.
std::string CollegamentoMail(const std::string& indirizzo, const std::string& oggetto, const std::string& corpo);

// Opens the web address in the user's browser.
void ApriURL(const std::string& indirizzo);
// Opens the user's mail program on a new message.
void InviaMail(const std::string& indirizzo, const std::string& oggetto, const std::string& corpo);
// Starts the browser on an empty page, then waits 2000 ms yielding to the message loop.
void AvviaBrowser();
