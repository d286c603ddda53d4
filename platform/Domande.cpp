/*
 * Keeps the IDomande in use in a function-local static pointer. Domande returns that object, or,
 * while none is set, a static DomandeSenzaSchermo that has no log. ImpostaDomande stores the raw
 * pointer, so the object must outlive its use through Domande. Passing nullptr brings back the
 * silent default.
 */
#include "platform/Domande.h"

namespace {

IDomande*& Corrente() {
  static IDomande* d = nullptr;
  return d;
}

// With an empty title the line is just the text.
std::string Riga(const std::string& titolo, const std::string& testo) {
  return titolo.empty() ? testo : titolo + ": " + testo;
}

}  // namespace

// Only these two types get Yes; every other type, Generica included, gets No.
bool RispostaSenzaSchermo(TipoDomanda tipo) {
  switch (tipo) {
    case TipoDomanda::CreaCartellaIntraday:
    case TipoDomanda::InstallaStorici:
      return true;
    default:
      return false;
  }
}

DomandeSenzaSchermo::DomandeSenzaSchermo(std::function<void(const std::string&)> log)
    : log_(std::move(log)) {}

bool DomandeSenzaSchermo::Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) {
  bool risposta = RispostaSenzaSchermo(tipo);
  if (log_) {
    log_("Domanda senza schermo: " + Riga(titolo, testo));
    log_(std::string("Risposta automatica: ") + (risposta ? "Sì" : "No"));
  }
  return risposta;
}

void DomandeSenzaSchermo::Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio) {
  if (log_) log_("Messaggio senza schermo: " + Riga(titolo, testo));
}

// Always answers as if cancelled. The default text is ignored.
std::optional<std::string> DomandeSenzaSchermo::ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                                            const std::string&) {
  if (log_) {
    log_("Domanda senza schermo: " + Riga(titolo, richiesta));
    log_("Risposta automatica: annullata");
  }
  return std::nullopt;
}

IDomande& Domande() {
  static DomandeSenzaSchermo muta(nullptr);
  return Corrente() ? *Corrente() : muta;
}

void ImpostaDomande(IDomande* domande) { Corrente() = domande; }
