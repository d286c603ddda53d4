// The market watch: up to 100 securities of the end-of-day database chosen by the user, each with
// the date and close of its newest bar and five returns (one bar, one week, 30 days, since 31
// December of the year before, one year). The tickers are kept in MW.ini in the program folder.
//
// MW.ini: "[TITOLO]" and then exactly 100 lines "TICKER<n>=<ticker of row n>" (empty after the
// "=" past the last row), CR LF after every line, the last one too. It is read key by key; a
// missing file or key gives default ticker n (twelve index tickers, then empty), so a file the
// program wrote never falls back to them. The file is written whole, by one rename over it, and
// keeps the mode bits of the file it replaces; a file that is read-only (no write bit, or one
// this user may not write) is left as it is and the log says so.
//
// A ticker of the file that no folder of the folder list holds now (a linked group folder on a
// disk not mounted, a security not yet in the database) keeps its row, showing only its name as
// not found, so the next write puts it back in its place: the file never loses the user's
// tickers. A default ticker (no file or no key) gets a row only when the database holds it.
//
// The window only reads the database: tickers are found in the symbol index without converting
// an older data file, and each row reads its security with the read-only reader. It reads the
// folder list again each time it opens, so a group folder whose disk came back is found, but not
// while a process or a tree build runs, which would find the list emptied under them: it then
// uses the list they keep. A list built without a folder list, or a reload cut short (an error,
// or the window closed during it), is never written over MW.ini: the file keeps the user's
// tickers.
//
// Dates are dd/mm/yyyy, numbers take the decimal comma; a return is written "0,00%", rounded half
// away from zero. A column grows to hold the widest value it shows, so no number is cut.
#pragma once
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "database/CMetastock.h"

// ---- Without widgets ----

constexpr int MassimoTickerMW = 100;

// Default ticker n (1 to 100): the twelve index tickers, then empty.
std::string TickerPredefinitoMW(int n);
// Ticker n of the file for n = 1 to 100, in order: the key's value, or default ticker n when the
// file or the key is missing (dalFile then false). A file that cannot be read raises.
struct TickerMW {
  std::string ticker;
  bool dalFile = false;
};
std::vector<TickerMW> LeggiTickerMW(const std::string& percorso);
// The bytes of MW.ini for the tickers of the rows (the first 100).
std::string TestoFileMW(const std::vector<std::string>& ticker);

// One row of the list: text, the folder it was found in (the hidden tag) and columns 2 to 9.
struct RigaMW {
  std::string Ticker;
  std::string Cartella;  // full folder path ending with "/"
  std::string Descrizione;
  std::string Data;    // the newest bar's date; the folder's relative name until computed
  std::string Ultimo;  // the newest bar's close
  std::array<std::string, 5> Rendimenti;
};

// The row of the ticker in the first folder of the folder list whose index holds it exactly;
// false when none does. No data file is converted.
bool CercaTickerMW(const std::string& ticker, RigaMW& riga);
// Fills Data, Ultimo and the returns from the row's folder: a missing folder beeps and leaves
// the row as it is, as does a folder without MASTER or a security without bars.
void CalcolaRendimenti(RigaMW& riga);
// The same from the security itself (bars newest first); a reference close of 0 or less gives
// "---" and the log line "MW Error: [<ticker>] in data <date>"; a return too large for a float
// gives the same line and leaves its cell as it was. The row reads only the bars it needs from
// the data file (CMSTitoloSuFile), with the same results as from all its bars in memory.
void CalcolaRendimenti(RigaMW& riga, CMSTitolo& titolo);
void CalcolaRendimenti(RigaMW& riga, CMSTitoloSuFile& titolo);
// The reference dates of the week, 30-day, year-to-date and one-year returns for a newest bar
// dated d: d - 7, d - 30, 31 December of the year before, and d one year earlier (a day that does
// not exist rolls over: 29 February gives 1 March).
std::array<std::chrono::year_month_day, 4> DateRiferimentoMW(const std::chrono::year_month_day& d);
// A ratio written with the pattern "0.00%": its seven significant digits times 100, rounded to two
// decimals with halves away from zero (0,00125 gives "0,13%"); a value that rounds to zero is
// "0,00%" without a sign.
std::string TestoPercentuale(float valore);

// ---- The window ----

class MisuraVeloce;

class frmMarketWatch : public QWidget {
  Q_OBJECT
 public:
  explicit frmMarketWatch(QWidget* principale = nullptr);

  // Loads the window when it is not (Form_Load) and shows it without blocking.
  void Mostra();
  // Rebuilds the list from MW.ini and computes every row.
  void RicaricaElenco();
  // Writes the list to MW.ini, unless a reload runs or the list was built without a folder list.
  void ScriviImpostazioniSuFile();
  // The row's columns 3 to 9 from the database.
  void CalcolaRendimenti(QTreeWidgetItem* riga);

  void Form_Load();
  void Form_Resize();
  void Form_KeyUp(int codiceTasto);
  void Form_Unload();
  void LVElenco_DblClick();
  void PBAdd_Click();
  void PBRem_Click();

  // The rows as the list holds them, in order.
  std::vector<RigaMW> Righe() const;

  std::string PercorsoMW;  // MW.ini in the program folder
  bool Ricaricamento = false;
  QTreeWidget* LVElenco;
  QToolButton* PBAdd;
  QToolButton* PBRem;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  // Esc pressed or released (true): on the release the window closes.
  bool Esc(QEvent* e);
  QTreeWidgetItem* AggiungiRiga(const RigaMW& riga);
  void MostraRiga(QTreeWidgetItem* voce, const RigaMW& riga);
  void AggiornaPBAdd();

  bool escPremuto_ = false;   // Esc was pressed in this window: its release closes it
  bool caricata_ = false;     // Form_Load ran for this showing
  bool elencoValido_ = false; // the last reload that completed had a folder list
  int generazione_ = 0;       // changes with every reload and unload: a reload that sees it change stops
  std::shared_ptr<const MisuraVeloce> misura_;  // the quick measure of the list's texts
  int margine_ = -1;  // what a drawn cell adds to its text's quick measure; -1 until one is measured
};

// The one market-watch window, created on first use (owned by the main window when there is one).
frmMarketWatch& MarketWatch();
// The window when it was created, else nullptr.
frmMarketWatch* MarketWatchAperto();
