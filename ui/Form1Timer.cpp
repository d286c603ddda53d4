// The two timers of the main window and the clicks on its status bar.
//
// Timer1 probes the servers again about once a minute, refreshes the connection light and counts
// idle ticks; past [GEN] Inattivita of them (0 or less: never) an interactive run closes. Timer2
// blinks the new-version notice, fetches the news-page addresses once a server is known and then
// blinks the news light. A right click on the debug light switches debug logging, a left click on
// the news light opens the news page.
//
// Behaviour worth knowing: the idle close does not come while a modal window, an open menu
// or another window of the program is in use (a tick then counts as user activity), since closing
// from under a dialog would end the program in the middle of what the user is doing; and the news
// fetch is not started a second time by a tick that comes while the first one waits for the
// server. The scheduled automatic runs are registered by mTask.
#include <QApplication>
#include <QStatusBar>
#include <QWidget>
#include <cmath>
#include <cstdio>

#include "services/Riepilogo.h"
#include "services/Stato.h"
#include "services/mHTTP.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mTask.h"
#include "ui/Form1.h"
#include "ui/mDownload.h"

bool Form1::AltraFinestraInUso() const {
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
  QWidget* attiva = QApplication::activeWindow();
  return attiva && attiva != this;
}

void Form1::Timer1_Timer() {
  StatoProgramma& s = Stato();
  Timer1->setInterval(IntervalloTimer1);
  if (!s.ProcessoInCorso) {
    MostraStatoConnessione(true);
    if (!s.ProcessoInCorso) ++ContatoreInattivita;
  }
  if (AltraFinestraInUso()) ContatoreInattivita = 0;
  if (ContatoreInattivita > LimiteInattivita && LimiteInattivita > 0 && !s.ModalitaAutomatica) {
    ScriviLog("Chiusura programma per inattività prolungata: " + std::to_string(LimiteInattivita) + " minuti");
    Timer1->stop();
    Form_Unload();
  }
}

void Form1::Timer2_Timer() {
  StatoProgramma& s = Stato();
  if (LVersione->isEnabled()) LVersione->setHidden(!LVersione->isHidden());
  FaseLampeggio = FaseLampeggio == 0 ? 1 : 0;
  if (!s.HTTPDisponibile || NewsInCorso) return;
  if (s.NewsUrl.empty()) {
    NewsInCorso = true;
    HTTPPaginaNews();
    NewsInCorso = false;
    if (s.NewsUrl.empty()) {
      SemaforoNews(3, "No news");
      s.NewsUrl = "#";
    }
    Voce("M_NEWS")->setEnabled(s.NewsUrl != "#");
    return;
  }
  if (s.NewsUrl != "#") SemaforoNews(FaseLampeggio == 1 ? 5 : 1, "News Disponibili...");
}

void Form1::SB_MouseUp(int pulsante, int, int x, int) {
  auto dentro = [&](int pannello) {
    QRect g = Pannello[pannello - 1]->geometry();
    int sinistra = g.left() * 15;
    int destra = static_cast<int>(std::lround(sinistra + g.width() * 15.0));
    return x > sinistra && x < destra;
  };
  if (pulsante == 2 && dentro(5)) M_DEBUG_Click();
  if (pulsante == 1 && dentro(4)) M_NEWS_Click();
}

// A job that could not be registered fails the setup run: nothing would start the program later.
// The person who ran the setup sees on standard output each line registered in the crontab; the
// reason for one not registered comes in the run's failure summary. A run the updater started
// carries on a setup run that printed its lines already on the same output (the new version, or
// the version in use started again): a line the crontab held as it is is not printed again.
void Form1::AggiungiTaskAutomatico(const std::string& orario) {
  std::string riga, motivo;
  bool presente = false;
  if (::AggiungiTaskAutomatico(orario, &riga, &motivo, &presente) <= 0) {
    SegnalaFallimento(CausaFallimento::Pianificazione, motivo);
    return;
  }
  if (presente && AvviatoDaUpdater()) return;
  std::printf("%s\n", riga.c_str());
  std::fflush(stdout);
}
