// What the export tool's windows share: places and sizes in twips at 15 to a pixel, the small
// sans-serif face of their layout, and the texts of their controls as UTF-8 strings.
#pragma once
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <string>

namespace Quelex {

constexpr int Twip(int twips) { return twips / 15; }

inline void Posiziona(QWidget* w, int x, int y, int l, int a) {
  w->setGeometry(Twip(x), Twip(y), Twip(l), Twip(a));
}

// The layout's face: a narrow sans-serif at 8 points, the first of these the system has, else
// the window's own; the captions of the layout are measured for faces of this width.
inline QFont CarattereModulo(QFont base) {
  base.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "Helvetica", base.family()});
  base.setPointSizeF(8);
  return base;
}

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }
inline std::string Testo(const QLineEdit* t) { return S(t->text()); }
inline void ImpostaTesto(QLineEdit* t, const std::string& s) { t->setText(Q(s)); }
inline void ImpostaTesto(QLabel* l, const std::string& s) { l->setText(Q(s)); }

}  // namespace Quelex
