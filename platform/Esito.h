// The outcome of one call into the operating system: zero, or the errno value with its text.
// Every platform function that can fail returns one of these; turning errno into a number and a
// description happens only in DaErrno. The core decides what to raise or log from it.
#pragma once
#include <string>

struct EsitoSistema {
  int codice = 0;           // errno, 0 when the call succeeded
  std::string descrizione;  // strerror text, empty on success
  explicit operator bool() const { return codice == 0; }
};

// The outcome for errno value e (0 gives success).
EsitoSistema DaErrno(int e);
// The outcome for the current errno.
EsitoSistema DaErrnoCorrente();
