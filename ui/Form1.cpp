#include "ui/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTime>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "ui/CartellaDiLavoro.h"
#include "ui/Impostazioni.h"
#include "services/Installazione.h"
#include "services/mBrowser.h"
#include "services/mHTTP.h"
#include "services/mInterfaccia.h"
#include "services/ProvaVersione.h"
#include "ui/mDownload.h"
#include "services/Riepilogo.h"
#include "services/mRegistro.h"
#include "services/mess/Mess.h"
#include "database/EOD_Master.h"
#include "database/mDatabase.h"
#include "database/mTest.h"
#include "update/EOD_Elab.h"
#include "update/FileAggiornamento.h"
#include "ui/frmAbout.h"
#include "ui/frmAlberatore.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"
#include "ui/mMain.h"

namespace {

Form1* principale = nullptr;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string Vero(bool b) { return b ? "True" : "False"; }

// A banner of the other services: its background picture with the caption centred over it in
// white, in the largest size up to half the banner's height that fits its width.
QPixmap Banner(int indice, const QString& testo) {
  QPixmap banner(QString(":/risorse/servizio%1.png").arg(indice + 1));
  if (banner.isNull() || testo.isEmpty()) return banner;
  QPainter p(&banner);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f("DejaVu Sans");
  f.setBold(true);
  for (int punti = banner.height() / 2; punti > 6; --punti) {
    f.setPixelSize(punti);
    if (QFontMetrics(f).horizontalAdvance(testo) <= banner.width() - 8) break;
  }
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(banner.rect(), Qt::AlignCenter, testo);
  return banner;
}

// The default text of a floating-point number, with the decimal comma.
std::string TestoNumero(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

void Posiziona(QWidget* w, int x, int y, int l, int a) { w->setGeometry(Twip(x), Twip(y), Twip(l), Twip(a)); }

QLabel* Etichetta(QWidget* genitore, const char* nome, const QString& testo, Qt::Alignment allineamento) {
  auto* l = new QLabel(testo, genitore);
  l->setObjectName(nome);
  l->setAlignment(allineamento | Qt::AlignVCenter);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

// The Windows virtual-key code of a Qt key, the codes the key handlers compare with: letters and
// digits keep their character codes.
int CodiceTasto(int tasto) {
  switch (tasto) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Space: return 32;
    default: return (tasto >= 0x30 && tasto <= 0x5A) ? tasto : 0;
  }
}

int StatoMaiuscole(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

void FinisciProcesso(int esito) {
  if (esito != 0) ScriviRiepilogoFallimenti();
  std::fflush(nullptr);
  std::_Exit(esito);
}

}  // namespace

Form1* FinestraPrincipale() { return principale; }

// The pictures live in a static library: their registration must be asked for by name.
static void CaricaRisorse() { Q_INIT_RESOURCE(risorse); }

Form1::Form1()
    : termina_(FinisciProcesso),
      avvia_([](const std::string& percorso, const std::vector<std::string>& argomenti) {
        return AvviaStaccato(percorso, argomenti);
      }),
      sostituisci_([](const std::string& percorso, const std::vector<std::string>& argomenti) {
        return SostituisciProcesso(percorso, argomenti);
      }) {
  principale = this;
  CaricaRisorse();
  setObjectName("Form1");
  setWindowTitle(Q(NomeEseguibile()));
  setWindowIcon(QIcon(":/risorse/icona.png"));
  CreaControlli();
  CreaMenu();
  ImpostaServiziFornitore();
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  qApp->installEventFilter(this);
  ImpostaFinestra(this);
}

Form1::~Form1() {
  qApp->removeEventFilter(this);
  if (principale == this) principale = nullptr;
  ImpostaFinestra(nullptr);
}

void Form1::CreaControlli() {
  Area = new QWidget(this);
  Area->setObjectName("Area");
  Area->setMouseTracking(true);
  Area->installEventFilter(this);
  Area->setAutoFillBackground(true);
  QFont carattere = Area->font();  // the form's small sans-serif face
  carattere.setPointSizeF(8);
  Area->setFont(carattere);
  setCentralWidget(Area);
  Area->setFixedSize(Twip(10515), Twip(AltezzaFinestra - 1035));

  auto pulsante = [&](const char* nome, const QString& testo, int y) {
    auto* b = new ucButton(Area);
    b->setObjectName(nome);
    b->setCaption(testo);
    Posiziona(b, 810, y, 3315, 690);
    return b;
  };
  ucDownloadDati = pulsante("ucDownloadDati", "Download Dati", 480);
  ucAggiornamentoManuale = pulsante("ucAggiornamentoManuale", "Aggiornamento manuale", 1410);
  ucVisualizzaDati = pulsante("ucVisualizzaDati", "Visualizza Dati", 2760);
  ucRicercaStrumenti = pulsante("ucRicercaStrumenti", "Ricerca Strumenti", 3690);
  connect(ucDownloadDati, &ucButton::Click, this, [this] { ucDownloadDati_Click(); });
  connect(ucAggiornamentoManuale, &ucButton::Click, this, [this] { ucAggiornamentoManuale_Click(); });
  connect(ucVisualizzaDati, &ucButton::Click, this, [this] { ucVisualizzaDati_Click(); });
  connect(ucRicercaStrumenti, &ucButton::Click, this, [this] { ucRicercaStrumenti_Click(); });

  ImgBRIXTrader = new QLabel(Area);
  ImgBRIXTrader->setObjectName("ImgBRIXTrader");
  ImgBRIXTrader->setPixmap(QPixmap(":/risorse/logo.png"));
  ImgBRIXTrader->setScaledContents(true);
  Posiziona(ImgBRIXTrader, 5130, 90, 4425, 810);

  E_Elenco = Etichetta(Area, "E_Elenco", "Elenco file da elaborare", Qt::AlignLeft);
  Posiziona(E_Elenco, 5160, 1500, 2295, 255);
  E_listFILE = new QListWidget(Area);
  E_listFILE->setObjectName("E_listFILE");
  Posiziona(E_listFILE, 5160, 1740, 4545, 1230);
  E_LNFile = Etichetta(Area, "E_LNFile", "", Qt::AlignLeft);
  Posiziona(E_LNFile, 5160, 3000, 3975, 315);
  ProgressBar1 = new QProgressBar(Area);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Posiziona(ProgressBar1, 5160, 3360, 4545, 255);
  E_UltimoAggiornamento = Etichetta(Area, "E_UltimoAggiornamento", "Ultimo aggiornamento", Qt::AlignRight);
  Posiziona(E_UltimoAggiornamento, 5160, 3720, 1935, 225);
  TLastTime = Etichetta(Area, "TLastTime", "", Qt::AlignHCenter);
  Posiziona(TLastTime, 7170, 3720, 1485, 225);

  LVersione = Etichetta(Area, "LVersione", "Versione non aggiornata, l'ultima disponibile è la ", Qt::AlignLeft);
  QFont grassetto;
  grassetto.setPointSizeF(8.25);
  grassetto.setBold(true);
  LVersione->setFont(grassetto);
  Posiziona(LVersione, 5190, 4560, 5175, 315);
  LVersione->setVisible(false);
  LVersione->setEnabled(false);

  Line1 = new QFrame(Area);
  Line1->setObjectName("Line1");
  Line1->setFrameShape(QFrame::HLine);
  Line1->setGeometry(0, 0, Area->width(), 2);
  Line2 = new QFrame(Area);
  Line2->setObjectName("Line2");
  Line2->setFrameShape(QFrame::HLine);
  Line2->setGeometry(0, Twip(4980), Area->width(), 2);

  LAltriServiziBrix = Etichetta(Area, "LAltriServiziBrix", "Altri Servizi Brix", Qt::AlignHCenter);
  QFont verdana("Verdana");
  verdana.setPointSizeF(11.25);
  verdana.setBold(true);
  LAltriServiziBrix->setFont(verdana);
  Posiziona(LAltriServiziBrix, 30, 4980, 10635, 315);

  const int posti[4][4] = {{1620, 5505, 3270, 540}, {5820, 5500, 4350, 540}, {360, 5760, 5085, 690},
                           {5220, 5760, 5085, 690}};
  for (int i = 0; i < 4; ++i) {
    imgA[i] = new QLabel(Area);
    imgA[i]->setObjectName(QString("imgA%1").arg(i));
    imgA[i]->setPixmap(QPixmap(QString(":/risorse/servizio%1.png").arg(i + 1)));
    imgA[i]->setScaledContents(i >= 2);
    imgA[i]->setCursor(i < 2 ? Qt::PointingHandCursor : Qt::CrossCursor);
    imgA[i]->installEventFilter(this);
    Posiziona(imgA[i], posti[i][0], posti[i][1], posti[i][2], posti[i][3]);
    imgA[i]->setVisible(i < 2);
  }

  E_Picture1 = new QLabel(Area);
  E_Picture1->setObjectName("E_Picture1");
  E_Picture1->setPixmap(QPixmap(":/risorse/sito.png"));
  E_Picture1->setCursor(Qt::CrossCursor);
  E_Picture1->installEventFilter(this);
  E_Picture1->setMouseTracking(true);
  Posiziona(E_Picture1, 1110, 4140, 5085, 2430);
  E_Picture1->setVisible(false);

  // The status bar: text, clock and three lights.
  QStatusBar* sb = statusBar();
  sb->setObjectName("SB");
  sb->setSizeGripEnabled(false);
  sb->setFixedHeight(Twip(300));
  const int larghezze[5] = {0, 1000, 285, 285, 275};  // the text panel: see below
  for (int i = 0; i < 5; ++i) {
    Pannello[i] = new QLabel(sb);
    Pannello[i]->setObjectName(QString("SB%1").arg(i + 1));
    Pannello[i]->setFrameShape(QFrame::Panel);
    Pannello[i]->setFrameShadow(QFrame::Sunken);
    Pannello[i]->setMinimumWidth(Twip(larghezze[i]));
    if (i >= 2) Pannello[i]->setAlignment(Qt::AlignCenter);
  }
  // The text panel takes the width the clock and the lights leave, whatever its text: it never
  // widens the window nor lies under the clock.
  Pannello[0]->setSizePolicy(QSizePolicy::Ignored, Pannello[0]->sizePolicy().verticalPolicy());
  sb->addWidget(Pannello[0], 1);
  for (int i = 1; i < 5; ++i) sb->addPermanentWidget(Pannello[i]);
  Pannello[0]->setText("Informazioni");
  Pannello[1]->setAlignment(Qt::AlignCenter);
  Pannello[1]->setText(QTime::currentTime().toString("HH:mm"));
  auto* orologio = new QTimer(this);
  connect(orologio, &QTimer::timeout, this,
          [this] { Pannello[1]->setText(QTime::currentTime().toString("HH:mm")); });
  orologio->start(1000);
  ImpostaLuce(3, 6, "Idle");
  ImpostaLuce(4, 3, "No news");
  ImpostaLuce(5, 3, "No Debug");

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1500);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(250);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });

  setFixedSize(sizeHint());
}

QAction* Form1::NuovaVoce(QMenu* menu, const char* nome, const QString& testo, bool spuntabile) {
  QAction* a = menu->addAction(testo);
  a->setObjectName(nome);
  a->setCheckable(spuntabile);
  voci_[nome] = a;
  return a;
}

void Form1::CreaMenu() {
  QMenuBar* barra = menuBar();
  auto nuovo = [&](QMenu* sopra, const char* nome, const QString& testo) {
    QMenu* m = sopra ? sopra->addMenu(testo) : barra->addMenu(testo);
    m->setObjectName(nome);
    m->menuAction()->setObjectName(nome);
    menu_[nome] = m;
    didascalie_[testo.toStdString()] = nome;
    return m;
  };
  auto voce = [&](QMenu* m, const char* nome, const QString& testo, bool spunta, auto funzione) {
    QAction* a = NuovaVoce(m, nome, testo, spunta);
    connect(a, &QAction::triggered, this, [this, a, funzione](bool spuntata) {
      // Qt turns a checkable entry's mark before it tells of the click; the switch's handler
      // turns the mark itself (the status bar's debug light calls one too), so the mark goes
      // back first and the click turns it exactly once.
      if (a->isCheckable()) a->setChecked(!spuntata);
      try {
        (this->*funzione)();
      } catch (...) {
        GestioneErrore("Form1");
      }
    });
    return a;
  };
  QMenu* gen = nuovo(nullptr, "MGeneral", "&Impostazioni");
  voce(gen, "MG_ADR", "&Aggiorna dopo ricerca automatica", true, &Form1::MG_ADR_Click);
  voce(gen, "M_CODICE", "Codice: ", false, &Form1::M_CODICE_Click);
  QMenu* lingua = nuovo(gen, "MLingua", "&Lingua");
  const char* lingue[4][2] = {{"ML_Italiano", "&Italiano"}, {"ML_Inglese", "&English"},
                              {"ML_Spagnolo", "E&spañol"}, {"ML_Francese", "&Francais"}};
  const int numeri[4] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    QAction* a = NuovaVoce(lingua, lingue[i][0], QString::fromUtf8(lingue[i][1]), true);
    int n = numeri[i];
    connect(a, &QAction::triggered, this, [this, n] { ML_Click(n); });
  }
  voci_["ML_Italiano"]->setChecked(true);
  voci_["ML_Spagnolo"]->setVisible(false);
  voce(gen, "M_WORK_DIR", "Cartella di lavoro", false, &Form1::M_WORK_DIR_Click);
  voce(gen, "M_DEBUG", "Debug", true, &Form1::M_DEBUG_Click);
  voce(gen, "M_ATTIVA_MW", "Attiva Market Watch dopo aggiornamento", true, &Form1::M_ATTIVA_MW_Click);
  voce(gen, "M_AVVIA_IE", "Avvia Internet Explorer in apertura", true, &Form1::M_AVVIA_IE_Click);
  voce(gen, "M_ELIMINA_FILE_TEMPO", "Elimina file temporanei dopo aggiornamento", true,
       &Form1::M_ELIMINA_FILE_TEMPO_Click);

  QMenu* file = nuovo(nullptr, "M_FILE", "&File");
  voce(file, "M_VISUALIZZA_DATI", "Visualizza &Dati", false, &Form1::M_VISUALIZZA_DATI_Click);
  voce(file, "ME_Manutenzioni", "&Visualizza manutenzioni", false, &Form1::ME_Manutenzioni_Click);
  voce(file, "M_RICERCA_STRUMENTI", "Ricerca &Strumenti", false, &Form1::M_RICERCA_STRUMENTI_Click);
  voce(file, "MG_Kalvora", "&Esporta Dati", false, &Form1::MG_Kalvora_Click)->setVisible(false);
  voce(file, "M_MW", "Market Watch", false, &Form1::M_MW_Click);

  QMenu* intra = nuovo(nullptr, "MIntra_Day", "&Intra Day");
  QAction* meta = voce(intra, "MI_CMeta", "Aggiorna file &Metastock", true, &Form1::MI_CMeta_Click);
  meta->setVisible(false);
  meta->setEnabled(false);
  meta->setChecked(true);
  voce(intra, "MI_CAscii", "Aggiorna file &ASCII", true, &Form1::MI_CAscii_Click);
  QAction* split = NuovaVoce(intra, "MI_Split", "Esegui &Split", true);
  split->setChecked(true);
  split->setVisible(false);
  NuovaVoce(intra, "MI_Inserisci", "&Inserisci nuovi simboli")->setVisible(false);
  QAction* all = NuovaVoce(intra, "MI_All", "&All per soli intraday", true);
  all->setVisible(false);
  all->setEnabled(false);
  intra->addSeparator()->setObjectName("M_ID_SEP");
  voce(intra, "MDownloadSACQ", "Storici Intra&day", false, &Form1::MDownloadSACQ_Click);

  QMenu* altri = nuovo(nullptr, "M_ALTRI_SERVIZI", "&Altri Servizi");
  for (int i = 1; i <= 4; ++i) {
    std::string nome = "M_SERVIZIO" + std::to_string(i);
    QAction* a = NuovaVoce(altri, nome.c_str(), QString("Servizio %1").arg(i));
    connect(a, &QAction::triggered, this, [this, i] { M_SERVIZIO_Click(i); });
    a->setVisible(i <= 2);
  }

  QMenu* aiuto = nuovo(nullptr, "MPuntointerrogativo", "?");
  const char* guide[3][3] = {{"MHelp", "&Help", "/dati/BrixTrader_Help.pdf"},
                             {"M_HELP_OPXP", "Help Operazioni Pianificate Windows XP", "/dati/BrixTrader_Help_OPXP.pdf"},
                             {"M_HELP_OP7", "Help Operazioni Pianificate Windows 7", "/dati/BrixTrader_Help_OP7.pdf"}};
  for (auto& g : guide) {
    QAction* a = NuovaVoce(aiuto, g[0], g[1]);
    std::string documento = g[2];
    connect(a, &QAction::triggered, this, [this, documento] { MHelp_Click(documento); });
  }
  QAction* news = voce(aiuto, "M_NEWS", "&News", false, &Form1::M_NEWS_Click);
  news->setEnabled(false);
  voce(aiuto, "MAbout", "&About", false, &Form1::MAbout_Click);
}

QMenu* Form1::Menu(const std::string& nome) const {
  auto it = menu_.find(nome);
  if (it != menu_.end()) return it->second;
  // The busy hook names menus by their designed captions, which stay valid in every language.
  auto d = didascalie_.find(nome);
  if (d != didascalie_.end()) return menu_.at(d->second);
  for (auto& [n, m] : menu_)
    if (m->title() == Q(nome)) return m;
  return nullptr;
}

QAction* Form1::Voce(const std::string& nome) const {
  auto it = voci_.find(nome);
  return it == voci_.end() ? nullptr : it->second;
}

bool Form1::Spuntata(const std::string& nome) const {
  QAction* a = Voce(nome);
  return a && a->isChecked();
}

void Form1::Spunta(const std::string& nome, bool spuntata) {
  if (QAction* a = Voce(nome)) a->setChecked(spuntata);
}

// ---- Start-up and exit ----

void Form1::Procedi() {
  Spunta("M_AVVIA_IE", Stato().AvviaIE);
  if (Stato().AvviaIE) AvviaBrowser();
  MostraStatoConnessione(true);
  Form_Activate();
}

bool Form1::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) Form_Activate();
  return QMainWindow::event(e);
}

void Form1::Form_Activate() {
  if (AttivazioneEseguita) return;
  AttivazioneUnaVolta();
}

void Form1::AttivazioneUnaVolta() {
  StatoProgramma& s = Stato();
  const std::string programma = NomeEseguibile();
  double libero = 1000;
  std::string disco;
  try {
    TastiDigitati.clear();
    ContatoreInattivita = 0;
    LimiteInattivita = LeggiLungoImpostazione("GEN", "Inattivita", 10);
    s.Interattivo = isVisible();
    if (!s.Interattivo) ScriviLog("Avvio programma in modalità invisibile...");
    AttivazioneEseguita = true;
    SemaforoNews(2, "Checking...");
    SemaforoConnessione(10, "Checking...");
    s.ModalitaAutomatica = s.ModalitaAutomatica || !s.Interattivo;
    if (s.ModalitaSetup) ScriviLog("Setup mode activated...");
    std::filesystem::current_path(CartellaProgramma());
    s.CartellaIniziale = CartellaProgramma();
    ImpostaSito(*this);
    s.PrimaInstallazione = !StoriciPrimaOffertiA(s.TCartella);
    s.MasterCaricato = "*";
    QApplication::setApplicationName(Q(programma));
    std::string titolo = s.EdizionePartner ? programma : "BrixTrader - QorCarica";
    setWindowTitle(Q(titolo + " v" + VersioneProgramma()));
    LeggiUseCloseValue();
    PuntatoreSalvato = Qt::ArrowCursor;
    Menu("MLingua")->menuAction()->setVisible(true);
    if (LimiteInattivita > 0 && !s.ModalitaAutomatica)
      ScriviLog("Chiusura del programma dopo " + std::to_string(LimiteInattivita) + " minuti di inattività circa");
    // A file that a kill or a power cut left half-applied is rolled back before anything reads
    // the stores; and neither that nor the extraction of the leftover archives happens before the
    // work folder is known to be the one to update (a disk not mounted leaves an empty folder).
    const bool utilizzabile = CartellaDiLavoroUtilizzabile();
    if (utilizzabile) {
      // What the work folder holds once a file cut short is undone or completed is what this
      // program folder updates.
      if (RipristinaAggiornamentoInterrotto()) RegistraCartellaDiLavoro();
      UnzippaTutto();
    }
    s.TotaleByteEOD = CaricaListFile();
    disco = s.TCartella.empty() ? CartellaProgramma() : s.TCartella;
    libero = SpazioLiberoMB(disco);
    const std::string avviso = "ATTENZIONE: Spazio su disco " + disco + " disponibile di soli " + TestoNumero(libero) + " Mb";
    if (libero < 30) ScriviLog(avviso);
    bool vista = SistemaOperativo().find("Windows NT 6") != std::string::npos;
    if (vista) ScriviLog("Windows Vista Detected...");
    if (s.ModalitaSetup) {
      s.ModalitaAutomatica = true;
      if (!vista)
        for (const char* orario : {"09:15", "13:30", "18:30"}) AggiungiTaskAutomatico(orario);
    }
    UltimoAggiornamento(*this, false);
    if (s.ModalitaAutomatica) {
      if (!s.ModalitaSetup) ScriviLog("Modalità automatica (-agg)");
      if (utilizzabile) E_PRicAgg_Click();
      // A whole cycle (the data updated, nothing failed): an updater watching a new version's
      // run hears it and waits for the run's end; a version on trial whose updater is gone
      // records itself as installed right before it ends, its way out done.
      const bool intero = !s.CicloFallito && !s.ChiusuraRichiesta;
      confermaAllUscita_ = intero;
      SegnalaCicloConcluso(intero);
      Form_Unload();
      return;
    }
    if (libero < 30 && s.Interattivo) Domande().Messaggio("Spazio di Hard Disk", avviso, IconaMessaggio::Avviso);
  } catch (...) {
    // An automatic run has nobody to activate the window again: it ends here, as failed. A
    // setting that did not convert has already named itself as the cause.
    const auto cause = FallimentiRegistrati();
    if ((s.ModalitaAutomatica || !isVisible()) &&
        (cause.empty() || cause.back().causa != CausaFallimento::Impostazioni))
      SegnalaFallimentoPerErrore("Form_Activate");
    else
      GestioneErrore("Form_Activate");
    if (s.ModalitaAutomatica || !isVisible()) Form_Unload();
    return;
  }
  try {
    s.ProgrammaAggiornato = true;
  } catch (...) {
  }
  std::string vecchio, vecchioIni, nuovoIni;
  try {
    vecchio = PercorsoCompleto("Kalvora");
    PercorsoEsportazione = PercorsoCompleto("Quelex");
    vecchioIni = vecchio + ".ini";
    nuovoIni = PercorsoEsportazione + ".ini";
    if (FileExists(vecchio) && !FileExists(PercorsoEsportazione)) std::filesystem::rename(vecchio, PercorsoEsportazione);
  } catch (...) {
  }
  try {
    if (FileExists(vecchioIni) && !FileExists(nuovoIni)) std::filesystem::rename(vecchioIni, nuovoIni);
  } catch (...) {
  }
  try {
    Voce("MG_Kalvora")->setVisible(FileExists(PercorsoEsportazione));
  } catch (...) {
  }
  try {
    Voce("M_CODICE")->setText(Voce("M_CODICE")->text() + Q(s.CodiceUtente));
  } catch (...) {
  }
  // Started by the updater in the window: the user had pressed "Download Dati" when the program
  // handed over, and the command goes on.
  if (AvviatoDaUpdater()) {
    ScriviLog("Ripreso il comando Download Dati dopo l'aggiornamento del programma");
    QTimer::singleShot(0, this, [this] { E_PRicAgg_Click(); });
  }
}

void Form1::CicloInFinestraConcluso(bool intero) {
  SegnalaCicloConcluso(intero);
  if (intero && !confermaInAttesa_) ConfermaProvaInFinestra();
}

void Form1::ConfermaProvaInFinestra() {
  confermaInAttesa_ = false;
  // Only a program started under a watch can be a version on trial.
  const int64_t trascorsi = MillisecondiDallAvvioSegnalato();
  if (trascorsi < 0) return;
  const int64_t resta = static_cast<int64_t>(LimitiProva().avvio) - trascorsi;
  if (resta <= 0) {
    const EsitoConferma esito = ConfermaVersioneInProva();
    if (esito != EsitoConferma::Sorvegliata) {
      // The trial is over: installed when this version has the program's name (by its updater's
      // verdict, or by itself).
      if (esito == EsitoConferma::Confermata || EseguibileDelProgramma(NomeEseguibile())) AggiornamentoRiuscito();
      return;
    }
  }
  // Before the least running time, or while its updater watches (it may yet be stopped), it
  // looks again later.
  confermaInAttesa_ = true;
  QTimer::singleShot(static_cast<int>(std::clamp<int64_t>(resta, 1000, 60000)), this,
                     [this] { ConfermaProvaInFinestra(); });
}

void Form1::AggiornamentoRiuscito() {
  StatoProgramma& s = Stato();
  std::string etichetta;
  try {
    etichetta = LeggiValoreINI(s.PercorsoIniUpdater.empty() ? PercorsoCompleto("Updater.ini") : s.PercorsoIniUpdater,
                               "DEFAULT", "INSTALLATA", "");
  } catch (...) {
  }
  if (etichetta.empty()) etichetta = "v" + VersioneProgramma();
  ScriviLog(TestoLinguaIn(kTestoProgrammaAggiornato, 1) + etichetta);
  ScriviStato(TestoLingua(kTestoProgrammaAggiornato) + etichetta);
  // This run is now the program in use, no longer a version on trial: a later version is offered
  // to it as to any run.
  ImpostaAvviatoDaUpdater(false);
}

int Form1::EsitoUscita() const { return Stato().ModalitaAutomatica && Stato().CicloFallito ? 1 : 0; }

void Form1::EseguiProcesso(const std::function<void()>& corpo) {
  ++processiAttivi_;
  try {
    corpo();
  } catch (...) {
    GestioneErrore("Form1");
  }
  --processiAttivi_;
  if (processiAttivi_ == 0 && Stato().ChiusuraRichiesta) Form_Unload();
}

void Form1::Form_Unload() {
  StatoProgramma& s = Stato();
  if (uscitaAvviata_) return;
  if (processiAttivi_ > 0) {
    // Stop at the next safe point (between files) and end then.
    if (!s.ChiusuraRichiesta) ScriviLog("Chiusura in attesa della fine del file in corso...");
    // The update run notices the request between files; clearing its flag here would stop the
    // file under way half-applied.
    s.ChiusuraRichiesta = true;
    s.DownloadAttivo = false;
    s.ProcessoInCorso = false;
    return;
  }
  uscitaAvviata_ = true;
  try {
    if (!s.CartellaIniziale.empty()) std::filesystem::current_path(s.CartellaIniziale);
  } catch (...) {
  }
  try {
    ScriviINI(*this);
  } catch (...) {
  }
  try {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != this && w->isVisible()) w->close();
  } catch (...) {
  }
  try {
    ScriviLog(DataOraGenerale() + "  -->  End session");
    ScriviLog(" ");
  } catch (...) {
  }
  if (confermaAllUscita_) ConfermaVersioneInProva();
  termina_(EsitoUscita());
}

void Form1::Form_KeyUp(int codiceTasto, int maiuscole) {
  StatoProgramma& s = Stato();
  ContatoreInattivita = 0;
  if ((codiceTasto == 46 || codiceTasto == 27) && s.ProcessoInCorso) {
    if (Domande().Chiedi(TipoDomanda::Generica, NomeEseguibile(), "Interrompere il processo?"))
      s.ProcessoInCorso = false;
    // A confirmed stop cancels the transfer under way and ends the download cycle as its Stop
    // button does: the cut archive is not fetched again from the other server, and no later
    // archive, module or history download is started.
    // The update run that follows a cycle goes on: it does not obey this stop.
    if (!s.ProcessoInCorso && cicloInCorso_ && !s.AggiornamentoInCorso) {
      if (!stopDuranteControllo_) ScriviLog("Stop ricerca aggiornamenti!");
      s.DownloadAttivo = false;
      stopDuranteControllo_ = true;
    }
  }
  if (codiceTasto == 27 && maiuscole == 1) {
    Form_Unload();
    return;
  }
  TastiDigitati += static_cast<char>(std::toupper(static_cast<unsigned char>(codiceTasto)));
  static const std::string parole[3] = {"TALVITEST", "FILETEMPO", "DADA"};
  for (int i = 0; i < 3; ++i) {
    const std::string& p = parole[i];
    if (TastiDigitati.size() > p.size() || p.compare(0, TastiDigitati.size(), TastiDigitati) != 0) continue;
    if (TastiDigitati == p) {
      try {
        if (i == 0 && Domande().ChiediConIcona(TipoDomanda::Generica, "TALVITEST", "Procedo con il test sui dati?",
                                               IconaMessaggio::Domanda))
          AvviaTestDati();
        if (i == 1 && Domande().ChiediConIcona(TipoDomanda::Generica, "FILETEMPO",
                                               "Procedo con eliminazione temporanei?", IconaMessaggio::Domanda))
          AvviaEliminaFileTempo();
      } catch (...) {
        // The user asked for it: the error is logged, reported and shown.
        GestioneErrore(i == 0 ? "TestDati" : "EliminaFileTempo");
        auto e = ErroreCorrente();
        MostraErrore(e ? e->Descrizione : std::string(i == 0 ? "TestDati" : "EliminaFileTempo"));
      }
      if (i == 2) {
        MostraAlberatore();
        TastiDigitati.clear();
      }
    }
    return;
  }
  TastiDigitati.clear();
}

void Form1::closeEvent(QCloseEvent* e) {
  if (Stato().ProcessoInCorso) {
    e->ignore();
    return;
  }
  e->ignore();
  Form_Unload();
}

void Form1::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (Stato().ManutenzioniAgganciata) {
    try {
      AllineaManutenzioni();
    } catch (...) {
    }
  }
}

bool Form1::eventFilter(QObject* oggetto, QEvent* e) {
  if (e->type() == QEvent::KeyRelease && oggetto->isWidgetType()) {
    auto* k = static_cast<QKeyEvent*>(e);
    static const QEvent* ultimo = nullptr;
    static quint64 ultimoTempo = 0;
    if (!k->isAutoRepeat() && static_cast<QWidget*>(oggetto)->window() == this &&
        !(ultimo == e && ultimoTempo == k->timestamp())) {
      ultimo = e;
      ultimoTempo = k->timestamp();
      try {
        Form_KeyUp(CodiceTasto(k->key()), StatoMaiuscole(k->modifiers()));
      } catch (...) {
        GestioneErrore("Form_KeyUp");
      }
    }
    return false;
  }
  if (oggetto == Area && (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress)) {
    ContatoreInattivita = 0;
    Area->setCursor(PuntatoreSalvato);
    RiposaPulsanti();
    return false;
  }
  if (oggetto == E_Picture1) {
    if (e->type() == QEvent::MouseMove) ContatoreInattivita = 0;
    if (e->type() == QEvent::MouseButtonRelease) E_Picture1_Click();
    return false;
  }
  if ((oggetto == Pannello[3] || oggetto == Pannello[4]) && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    QPoint p = static_cast<QWidget*>(oggetto)->mapTo(statusBar(), m->position().toPoint());
    SB_MouseUp(m->button() == Qt::RightButton ? 2 : m->button() == Qt::LeftButton ? 1 : 4, 0, p.x() * 15, p.y() * 15);
    return false;
  }
  for (int i = 0; i < 4; ++i)
    if (oggetto == imgA[i] && e->type() == QEvent::MouseButtonRelease) {
      imgA_Click(i);
      return true;
    }
  return QMainWindow::eventFilter(oggetto, e);
}

// ---- Entry points of other modules ----

void Form1::MostraAlberatore() { Alberatore().MostraModale(); }
void Form1::AllineaManutenzioni() {
  if (manutenzioni_) manutenzioni_->Allinea();
}
void Form1::AvviaTestDati() { TestDati(); }

void Form1::AvviaEliminaFileTempo() {
  std::string cartella;  // empty: the whole work folder
  EliminaFileTempo(cartella);
}

// ---- Commands ----

void Form1::MG_ADR_Click() {
  ContatoreInattivita = 0;
  Spunta("MG_ADR", !Spuntata("MG_ADR"));
  ScriviLog("Set MG_ADR flag to " + Vero(Spuntata("MG_ADR")));
}

void Form1::ML_Click(int lingua) {
  Stato().LinguaCorrente = lingua;
  ImpostaLingua();
}

void Form1::M_WORK_DIR_Click() {
  ContatoreInattivita = 0;
  StatoProgramma& s = Stato();
  // A run or a tree build under way works on the folder it started in: a change now would send
  // part of its work to the new folder. Refused before anything is asked or changed.
  // (A run whose ProcessoInCorso the stop question cleared goes on to the end of its file.)
  if (RifiutaDuranteProcesso("Cartella di lavoro") ||
      (processiAttivi_ > 0 && RifiutaComando("Cartella di lavoro", "processo in corso")))
    return;
  std::optional<std::string> r = Domande().ChiediTesto(TestoLingua(9), TestoLingua(9), s.TCartella);
  if (!r || r->empty() || *r == s.TCartella) return;
  std::string cartella = *r;
  if (!FolderExists(cartella)) {
    Domande().Messaggio(NomeEseguibile(), "La cartella specificata non esiste!!!", IconaMessaggio::Avviso);
    return;
  }
  // A name the settings would keep as another name: every later start would miss the folder.
  if (const std::string motivo = CartellaNonConservabile(cartella); !motivo.empty()) {
    ScriviLog("Cartella di lavoro rifiutata: " + motivo);
    Domande().Messaggio(NomeEseguibile(), "Cartella di lavoro rifiutata: " + motivo, IconaMessaggio::Avviso);
    return;
  }
  if (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
  s.TCartella = cartella;
  s.CartellaIntra = cartella + "/Intra";
  s.CartellaIntraTXT = cartella + "/IntraTXT";
  ScriviLog("Cartella di lavoro impostata: " + *r);
  // The first-install histories are offered to each work folder once.
  s.PrimaInstallazione = !StoriciPrimaOffertiA(cartella);
  // The folder list and symbol index are those of the old folder: read them again from the new
  // one, or a viewer would show the old folder's securities (and the market watch would write
  // its list against them).
  try {
    LeggiTuttiMasters();
  } catch (...) {
    GestioneErrore("M_WORK_DIR_Click");
  }
}

void Form1::M_DEBUG_Click() {
  ContatoreInattivita = 0;
  Stato().DebugAttivo = !Stato().DebugAttivo;
  SemaforoDebug();
  ScriviLog(std::string("Debug ") + (Stato().DebugAttivo ? "On" : "Off"));
}

void Form1::M_ATTIVA_MW_Click() {
  ContatoreInattivita = 0;
  Spunta("M_ATTIVA_MW", !Spuntata("M_ATTIVA_MW"));
  Stato().AttivaMW = Spuntata("M_ATTIVA_MW");
}

void Form1::M_AVVIA_IE_Click() {
  ContatoreInattivita = 0;
  Spunta("M_AVVIA_IE", !Spuntata("M_AVVIA_IE"));
  ScriviValoreINI(Stato().NomeIni, Stato().SezioneConnessione, "IE", Spuntata("M_AVVIA_IE") ? "1" : "0");
  ProteggiFileIni();
}

void Form1::M_ELIMINA_FILE_TEMPO_Click() {
  ContatoreInattivita = 0;
  Spunta("M_ELIMINA_FILE_TEMPO", !Spuntata("M_ELIMINA_FILE_TEMPO"));
  Stato().EliminaTemporanei = Spuntata("M_ELIMINA_FILE_TEMPO");
  ScriviValoreINI(Stato().NomeIni, "GEN", "FILE_TEMPO", Stato().EliminaTemporanei ? "1" : "0");
  ProteggiFileIni();
}

void Form1::M_RICERCA_STRUMENTI_Click() {
  ContatoreInattivita = 0;
  const std::string pagina = IndirizzoInstallazione("UrlSitoFornitore", "/dati/fondi/default.html");
  if (!pagina.empty()) ApriURL(pagina);
}

void Form1::M_VISUALIZZA_DATI_Click() {
  ContatoreInattivita = 0;
  frmAlberatore& albero = Alberatore();
  // A tree on screen modally owns the program: the entry cannot be reached then.
  if (!albero.isVisible()) albero.SelectMode = false;
  albero.MostraSenzaBlocco();
}

void Form1::M_MW_Click() {
  ContatoreInattivita = 0;
  frmMarketWatch& mw = MarketWatch();
  mw.Mostra();
  mw.RicaricaElenco();
}

void Form1::ME_Manutenzioni_Click() {
  ContatoreInattivita = 0;
  VisualizzaManutenzioni();
}

void Form1::M_CODICE_Click() {
  ContatoreInattivita = 0;
  MostraAbout();
}

void Form1::MAbout_Click() {
  ContatoreInattivita = 0;
  MostraAbout();
}

void Form1::MostraAbout() {
  frmAbout box(this);
  box.exec();
}

void Form1::MI_CAscii_Click() {
  ContatoreInattivita = 0;
  Spunta("MI_CAscii", !Spuntata("MI_CAscii"));
  if (!Spuntata("MI_CAscii")) Spunta("MI_CMeta", true);
  ScriviLog("Set MI_CAscii flag to " + Vero(Spuntata("MI_CAscii")));
}

void Form1::MI_CMeta_Click() {
  ContatoreInattivita = 0;
  Spunta("MI_CMeta", !Spuntata("MI_CMeta"));
  if (!Spuntata("MI_CMeta")) Spunta("MI_CAscii", true);
}

void Form1::M_SERVIZIO_Click(int numero) {
  ContatoreInattivita = 0;
  std::string indirizzo = ValoreInstallazione("UrlServizio" + std::to_string(numero));
  if (!indirizzo.empty()) ApriURL(indirizzo);
}

void Form1::imgA_Click(int indice) {
  if (imgA[indice]->isEnabled()) M_SERVIZIO_Click(indice + 1);
}

void Form1::MHelp_Click(const std::string& documento) {
  ContatoreInattivita = 0;
  const std::string indirizzo = IndirizzoInstallazione("UrlDocumenti", documento);
  if (!indirizzo.empty()) ApriURL(indirizzo);
}

void Form1::ImpostaServiziFornitore() {
  const bool sito = !ValoreInstallazione("UrlSitoFornitore").empty();
  Voce("M_RICERCA_STRUMENTI")->setEnabled(sito);
  ucRicercaStrumenti->setEnabled(sito);
  const bool documenti = !ValoreInstallazione("UrlDocumenti").empty();
  for (const char* guida : {"MHelp", "M_HELP_OPXP", "M_HELP_OP7"}) Voce(guida)->setEnabled(documenti);
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    const bool indirizzo = !ValoreInstallazione("UrlServizio" + n).empty();
    const QString nome = Q(ValoreInstallazione("NomeServizio" + n));
    QAction* voce = Voce("M_SERVIZIO" + n);
    voce->setText(nome.isEmpty() ? QString("Servizio %1").arg(i) : nome);
    voce->setEnabled(indirizzo);
    QLabel* banner = imgA[i - 1];
    banner->setPixmap(Banner(i - 1, nome));
    banner->setToolTip(nome);
    banner->setEnabled(indirizzo);
    if (i <= 2) banner->setCursor(indirizzo ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

void Form1::M_NEWS_Click() {
  ContatoreInattivita = 0;
  const std::string& url = Stato().NewsUrl;
  if (!url.empty() && url != "#") ApriURL(url);
}

void Form1::E_Picture1_Click() { ApriURL(Stato().SitoWeb); }

void Form1::ucRicercaStrumenti_Click() {
  ScriviLog("Premuto tasto Ricerca Strumenti: " + DataOraGenerale());
  M_RICERCA_STRUMENTI_Click();
}

void Form1::ucVisualizzaDati_Click() {
  ScriviLog("Premuto tasto Visualizza Dati: " + DataOraGenerale());
  M_VISUALIZZA_DATI_Click();
}

void Form1::RiposaPulsanti() {
  for (ucButton* b : {ucDownloadDati, ucAggiornamentoManuale, ucVisualizzaDati, ucRicercaStrumenti}) b->MettiAPosto();
}

// ---- Hooks of the core ----

void Form1::ImpostaTestoStato(const std::string& testo) {
  // A text longer than the panel is cut at its edge and read whole in the tooltip.
  Pannello[0]->setText(Q(testo));
  Pannello[0]->setToolTip(Q(testo));
}
std::string Form1::TestoStato() const { return Pannello[0]->text().toStdString(); }

void Form1::ImpostaMenuAbilitato(const std::string& menu, bool abilitato) {
  if (QMenu* m = Menu(menu)) m->menuAction()->setEnabled(abilitato);
}

void Form1::ImpostaMenuVisibile(const std::string& menu, bool visibile) {
  if (QMenu* m = Menu(menu)) m->menuAction()->setVisible(visibile);
}

void Form1::ImpostaPulsanteVisibile(const std::string& pulsante, bool visibile) {
  if (auto* b = Area->findChild<ucButton*>(Q(pulsante))) b->setVisible(visibile);
}

void Form1::ImpostaVoceDebug(bool spuntata) { Spunta("M_DEBUG", spuntata); }
void Form1::ImpostaProgresso(int valore) {
  if (ProgressBar1->value() == valore) return;
  // A progress bar redraws itself at once at every step; here it is redrawn with the rest of the
  // window when the run next yields to the message loop, which a run steps many times between.
  ProgressBar1->setUpdatesEnabled(false);
  ProgressBar1->setValue(valore);
  ProgressBar1->setUpdatesEnabled(true);
}

namespace {
QString Colore(uint32_t c) { return QString("rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF); }
}  // namespace

void Form1::ImpostaColoreBarra(uint32_t colore) {
  ProgressBar1->setProperty("barra", Colore(colore));
  ProgressBar1->setStyleSheet(QString("QProgressBar { background: %1; } QProgressBar::chunk { background: %2; }")
                                  .arg(ProgressBar1->property("sfondo").toString().isEmpty()
                                           ? "white" : ProgressBar1->property("sfondo").toString(),
                                       Colore(colore)));
}

void Form1::ImpostaColoreSfondo(uint32_t colore) {
  ProgressBar1->setProperty("sfondo", Colore(colore));
  QString barra = ProgressBar1->property("barra").toString();
  ProgressBar1->setStyleSheet(QString("QProgressBar { background: %1; } QProgressBar::chunk { background: %2; }")
                                  .arg(Colore(colore), barra.isEmpty() ? "rgb(200,0,0)" : barra));
}

void Form1::ImpostaLuce(int pannello, int immagine, const std::string& tooltip) {
  if (pannello < 3 || pannello > 5) return;
  QString nome = pannello == 5 ? QString(":/risorse/debug_%1.png").arg(immagine)
                               : QString(":/risorse/semaforo_%1.png").arg(immagine);
  Pannello[pannello - 1]->setPixmap(QPixmap(nome));
  Pannello[pannello - 1]->setToolTip(Q(tooltip));
}

void Form1::SvuotaElencoFile() { E_listFILE->clear(); }
void Form1::AggiungiElencoFile(const std::string& nome) { E_listFILE->addItem(Q(nome)); }
void Form1::ImpostaEtichettaFile(const std::string& testo) { E_LNFile->setText(Q(testo)); }
std::string Form1::EtichettaFile() const { return E_LNFile->text().toStdString(); }
std::string Form1::EtichettaVersione() const { return LVersione->text().toStdString(); }

void Form1::ImpostaEtichettaVersione(const std::string& testo, bool abilitata) {
  LVersione->setText(Q(testo));
  LVersione->setEnabled(abilitata);
}

void Form1::AggiungiManutenzione(const std::string& riga) {
  if (!manutenzioni_) manutenzioni_ = new frmManutenzioni(this);
  manutenzioni_->List1->addItem(Q(riga));
}

void Form1::MostraReportManutenzioni() {
  if (visualizzatore_ && visualizzatore_->Caricamento) {
    visualizzatore_->activateWindow();
    return;
  }
  // An open viewer is filled again from the file as it is now, never a second time on top.
  if (visualizzatore_) {
    visualizzatore_->List1->clear();
    visualizzatore_->showMaximized();
    visualizzatore_->raise();
    visualizzatore_->activateWindow();
  } else {
    visualizzatore_ = new frmManutenzioni2(this);
  }
  visualizzatore_->LoadFile();
}

void Form1::MostraNotizia(const std::string& titolo, const std::string& testo) { MostraMess(this, titolo, testo); }

void ImpostaEdizione(Form1& f) {
  QString nome = Q(NomeEseguibile()).toLower();
  bool partner = nome.contains("morvane");
  Stato().EdizionePartner = partner;
  f.Menu("M_ALTRI_SERVIZI")->menuAction()->setVisible(!partner);
  for (const char* v : {"M_VISUALIZZA_DATI", "M_RICERCA_STRUMENTI", "MG_Kalvora"}) f.Voce(v)->setVisible(!partner);
  f.imgA[0]->setVisible(!partner);
  f.imgA[1]->setVisible(!partner);
  f.LAltriServiziBrix->setVisible(!partner);
  f.ucVisualizzaDati->setVisible(!partner);
  f.ucRicercaStrumenti->setVisible(!partner);
  f.ImgBRIXTrader->setVisible(!partner);
  f.imgA[2]->setVisible(false);
  f.imgA[3]->setVisible(false);
}
