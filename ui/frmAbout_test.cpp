// The about box: its lines from the settings, the links and their look, the logo, Esc, the two
// menu entries that open it, and the log upload started from it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "services/Stato.h"
#include "services/mInvioLog.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "ui/Form1.h"
#include "ui/Impostazioni.h"
#include "ui/frmAbout.h"

namespace fs = std::filesystem;

namespace {

// A 1 × 1 GIF.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       43);

// Converts pixels to twips at 15 per pixel, so a right edge at pixel 196 gives 2940, which lies
// within the 15-twip tolerance of 2950 used below.
int Tw(int px) { return px * 15; }

// Delivers a button-less move at (2,2) inside the widget synchronously, so the hover handlers have
// already run when the test reads the link look.
void Muovi(QWidget* w) {
  QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A press and a release at the same point, sent straight to the widget, are enough for a label to
// see a click without a real pointer.
void Clic(QWidget* w) {
  QPointF p(2, 2);
  QMouseEvent giu(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent su(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &giu);
  QApplication::sendEvent(w, &su);
}

// Each test gets a fresh Form1, registered questions and a script named xdg-open placed first on
// PATH, so opening a link writes its target to a file instead of starting a browser.
class About : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaDomande(&domande);
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([](int) {});
    // A fake opener on PATH writes what it was asked to open.
    percorso_ = getenv("PATH") ? getenv("PATH") : "";
    // The script writes to a .tmp file and then renames it, so the output name only appears once
    // the whole address is in it and Aperto never reads half a line.
    uscita_ = P("aperto");
    ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + uscita_ + ".tmp'\nmv '" + uscita_ +
                                       ".tmp' '" + uscita_ + "'\n");
    ::chmod(P("bin/xdg-open").c_str(), 0755);
    ::setenv("PATH", (P("bin") + ":/usr/bin:/bin").c_str(), 1);
  }
  // The yield hook is cleared before the form goes, because hooks set by tests capture the test
  // body's locals.
  void TearDown() override {
    ImpostaCedi(nullptr);
    form.reset();
    ::setenv("PATH", percorso_.c_str(), 1);
    CartellaProva::TearDown();
  }
  // Writes [GEN] and [COOR] keys and loads them as start-up does.
  void Impostazioni(const std::string& righe) {
    ScriviTutto(P("Programma.ini"), righe);
    ImpostaSito(*form);
  }
  std::string Aperto() {
    // Polls up to 500 times every 10 ms, about five seconds, because the opener runs as a separate
    // process.
    for (int i = 0; i < 500 && !fs::exists(uscita_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string r = LeggiTutto(uscita_);
    // Removing the output makes the next call wait for the next click instead of returning the
    // previous address.
    fs::remove(uscita_);
    return r;
  }

  DomandeRegistrate domande;
  std::unique_ptr<Form1> form;
  std::string percorso_, uscita_;
};

}  // namespace

TEST_F(About, RigheDalleImpostazioni) {
  struct Caso {
    const char* gen;
    const char* url;
    const char* url2;  // nullptr: LURL2 hidden
    const char* mail;
    const char* tel;
    int sinistraUrl, sinistraUrl2;  // left edges in twips; -1: the right edge of LURL at 2950; -2: widened
    const char* apreUrl;
    const char* apreUrl2;
  } casi[] = {
      {"Sito=www.esempio.it\r\n", "Sito:  http://www.esempio.it", nullptr, "", "", 1860, 0, "http://www.esempio.it",
       nullptr},
      {"Sito=https://sicuro.it/a\r\n", "Sito:  https://sicuro.it/a", nullptr, "", "", 1860, 0,
       "https://sicuro.it/a", nullptr},
      {"Sito=www.uno.it\r\nSito2=www.due.it\r\n", "www.uno.it", "www.due.it", "", "", -1, 3250, "http://www.uno.it",
       "http://www.due.it"},
      {"Sito2=www.due.it\r\n", "", "Sito2: ", "", "", 1860, 3540, nullptr, "http://www.due.it"},
      {"Mail=aiuto@esempio.it\r\nTel=02 123456\r\nCopyr=(c) Fornitore\r\n", "", nullptr, "@-mail: aiuto@esempio.it",
       "Tel: 02 123456", 1860, 0, nullptr, nullptr},
      {"", "", nullptr, "", "", 1860, 0, nullptr, nullptr},
      // A long address widens the line about its centre instead of being cut.
      {"Sito=www.un-indirizzo-molto-lungo.example\r\n", "Sito:  http://www.un-indirizzo-molto-lungo.example",
       nullptr, "", "", -2, 0, "http://www.un-indirizzo-molto-lungo.example", nullptr},
  };
  // Each case loads only its own [GEN] lines, then opens and activates a box and checks texts,
  // places, colour and what each link opens; with Sito and Sito2 both set, LURL shows the bare
  // address ending near 2950 twips and LURL2 starts at 3250 on the same row.
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.gen);
    Impostazioni(std::string("[GEN]\r\n") + c.gen);
    frmAbout box(form.get());
    box.show();
    box.Form_Activate();
    EXPECT_EQ(box.windowTitle(), form->windowTitle());
    EXPECT_EQ(box.LURL->text().toStdString(), c.url);
    EXPECT_EQ(box.LURL2->isVisible(), c.url2 != nullptr);
    if (c.url2) {
      EXPECT_EQ(box.LURL2->text().toStdString(), c.url2);
      EXPECT_EQ(box.LURL2->x(), Twip(c.sinistraUrl2));
    }
    // A long address keeps its centre at 1860 + 3045/2 = 3382.5 twips, grows at least to its text
    // and stops before pbLog; the 1-pixel tolerance absorbs the halving.
    if (c.sinistraUrl == -2) {
      EXPECT_GE(box.LURL->width(), box.LURL->sizeHint().width());
      EXPECT_LT(box.LURL->x(), Twip(1860));
      EXPECT_LE(box.LURL->x() + box.LURL->width(), box.pbLog->x());
      EXPECT_NEAR(box.LURL->x() + box.LURL->width() / 2, Twip(1860) + Twip(3045) / 2, 1);
    } else if (c.sinistraUrl >= 0) {
      EXPECT_EQ(box.LURL->x(), Twip(c.sinistraUrl));
    } else {
      // The right edge is compared in twips, where one pixel equals the 15-twip tolerance.
      EXPECT_NEAR(Tw(box.LURL->x() + box.LURL->width()), 2950, 15);
      EXPECT_EQ(box.LURL2->y(), box.LURL->y());
    }
    EXPECT_EQ(box.LMail->text().toStdString(), c.mail);
    EXPECT_EQ(box.LTel->text().toStdString(), c.tel);
    // The notice is compared with the loaded state's TestoCopyr and is always drawn in (200, 0,
    // 0).
    EXPECT_EQ(box.LCopyright->text().toStdString(), Stato().TestoCopyr);
    EXPECT_EQ(box.LCopyright->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    if (c.apreUrl) {
      Clic(box.LURL);
      EXPECT_EQ(Aperto(), c.apreUrl);
    }
    if (c.apreUrl2) {
      Clic(box.LURL2);
      EXPECT_EQ(Aperto(), c.apreUrl2);
    }
    // The mail link is clicked only when a contact address was loaded; it opens mailto with
    // Subject=Support.
    if (!Stato().MailContatto.empty()) {
      Clic(box.LMail);
      EXPECT_EQ(Aperto(), "mailto:aiuto@esempio.it?Subject=Support");
    }
  }
}

// Moves the pointer over each widget in turn: only the link under it is lit, and the logo, the box
// itself and the phone line leave every link unlit.
TEST_F(About, AspettoDeiCollegamenti) {
  Impostazioni("[GEN]\r\nSito=www.uno.it\r\nSito2=www.due.it\r\nMail=a@b.it\r\n");
  frmAbout box(form.get());
  box.show();
  struct Passo {
    QWidget* sotto;
    bool url, url2, mail;
  } passi[] = {
      {box.LURL, true, false, false},  {box.LURL2, false, true, false}, {box.Image1, false, false, false},
      {box.LMail, false, false, true}, {&box, false, false, false},     {box.LTel, false, false, false},
  };
  for (const Passo& p : passi) {
    SCOPED_TRACE(p.sotto->objectName().toStdString());
    Muovi(p.sotto);
    EXPECT_EQ(frmAbout::Evidenziato(box.LURL), p.url);
    EXPECT_EQ(frmAbout::Evidenziato(box.LURL2), p.url2);
    EXPECT_EQ(frmAbout::Evidenziato(box.LMail), p.mail);
    // A link that is not lit must not stay underlined.
    EXPECT_FALSE(box.LURL->font().underline() && !p.url);
  }
  EXPECT_FALSE(frmAbout::Evidenziato(box.LTel));
}

// [COOR] about is used when it loads, otherwise [GEN] GIF, otherwise no picture; a file that is
// not a picture counts as missing.
TEST_F(About, Logo) {
  ScriviTutto(P("marchio.gif"), kGif);
  ScriviTutto(P("proprio.gif"), kGif);
  ScriviTutto(P("rotto.gif"), "non è una figura");
  struct Caso {
    const char* ini;
    const char* atteso;  // "" for no picture
  } casi[] = {
      {"[COOR]\r\nabout=manca.gif\r\n[GEN]\r\nGIF=marchio.gif\r\n", "marchio.gif"},
      {"[COOR]\r\nabout=proprio.gif\r\n[GEN]\r\nGIF=marchio.gif\r\n", "proprio.gif"},
      {"[COOR]\r\nabout=manca.gif\r\n[GEN]\r\nGIF=manca2.gif\r\n", ""},
      {"[COOR]\r\nabout=rotto.gif\r\n", ""},
      {"", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.ini);
    Impostazioni(c.ini);
    frmAbout box(form.get());
    box.show();
    std::string atteso = *c.atteso ? P(c.atteso) : "";
    EXPECT_EQ(box.LogoCaricato, atteso);
    EXPECT_EQ(box.Image1->pixmap().isNull(), atteso.empty());
  }
  // With no keys at all, a Logo.gif in the folder is still picked up.
  ScriviTutto(P("Logo.gif"), kGif);
  Impostazioni("");
  frmAbout box(form.get());
  box.show();
  EXPECT_EQ(box.LogoCaricato, P("Logo.gif"));
}

TEST_F(About, EscEVociDelMenu) {
  Stato().CodiceUtente = "AB12345";
  {
    frmAbout box(form.get());
    box.show();
    // The release goes to pbLog, not the box, so the box must see Esc before its button does.
    QKeyEvent su(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box.pbLog, &su);
    EXPECT_FALSE(box.isVisible());
  }
  for (const char* voce : {"MAbout", "M_CODICE"}) {
    SCOPED_TRACE(voce);
    ASSERT_TRUE(form->Voce(voce)->isEnabled());
    // Starting at 5 shows that opening the box through either entry resets the idle counter to 0.
    form->ContatoreInattivita = 5;
    std::string titolo;
    QTimer cerca;
    cerca.setInterval(10);
    // trigger() does not return while the modal box runs, so this timer fires inside the box's own
    // loop, reads its title and closes it.
    QObject::connect(&cerca, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<frmAbout*>(QApplication::activeModalWidget())) {
        titolo = box->windowTitle().toStdString();
        box->close();
      }
    });
    cerca.start();
    form->Voce(voce)->trigger();
    cerca.stop();
    EXPECT_EQ(titolo, form->windowTitle().toStdString());
    EXPECT_EQ(form->ContatoreInattivita, 0);
  }
}

// Runs the upload against a local service whose probe answers OK or KO; at every yield the hook
// records the box's state and tries each way of closing it, plus a second press.
TEST_F(About, InvioDelLogDallaFinestra) {
  ServizioLocale servizio(P("servizio"));
  ASSERT_GT(servizio.Porta(), 0);
  StatoProgramma& s = Stato();
  s.CodiceUtente = "AB12345";
  s.Interattivo = true;
  s.Installazione[kChiaveBaseLog] = servizio.BaseLog();
  ScriviTutto(P("Programma.log"), "prima\r\nseconda\r\n");
  Impostazioni("[GEN]\r\nCopyr=(c) Fornitore\r\n");
  // Timer1 is started so the test can see it stop during the upload and run again afterwards.
  form->Timer1->start();

  struct Caso {
    const char* nome;
    const char* sonda;  // the log service's answer to its probe
    std::vector<std::string> messaggi;
  } casi[] = {
      {"inviato", "OK", {"OK|File inviato correttamente"}},
      {"servizio assente", "KO", {}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    servizio.Controllo("LOGS/http.txt", c.sonda);
    domande.messaggi.clear();
    frmAbout box(form.get());
    box.show();
    // While the upload yields, the box refuses to close and a second press does nothing.
    int cessioni = 0;
    bool durante = true;
    ImpostaCedi([&] {
      ++cessioni;
      // Stays true only if every yield saw the upload flag set, the progress label in place of the
      // notice and Timer1 stopped.
      durante = durante && box.InvioInCorso() && box.LAvanzamento->isVisibleTo(&box) &&
                !box.LCopyright->isVisibleTo(&box) && !form->Timer1->isActive();
      box.close();
      box.reject();
      box.Form_KeyUp(27, 0);
      box.pbLog_Click();
    });
    box.pbLog->click();
    // Cleared before the box goes out of scope, since the hook refers to it.
    ImpostaCedi(nullptr);
    EXPECT_GT(cessioni, 0);
    EXPECT_TRUE(durante);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.InvioInCorso());
    EXPECT_FALSE(box.LAvanzamento->isVisibleTo(&box));
    EXPECT_TRUE(box.LCopyright->isVisibleTo(&box));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(domande.messaggi, c.messaggi);
  }
  // One upload arrived, with its two lines after the header.
  std::string registrato = servizio.LeggiControllo("LOGS/AB12345.txt");
  EXPECT_NE(registrato.find("\r\nprima\r\nseconda\r\n"), std::string::npos);
  EXPECT_EQ(servizio.LeggiControllo("LOGS/inviati.txt"), "AB12345.txt\n");
}
