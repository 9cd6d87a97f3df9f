/*
 * Gives the application its Fusion style, a fixed light palette with grey disabled text, a
 * 12-pixel font and a window icon. The font family is the first installed one from a preference
 * list; if none is installed, the current family is kept. The icon is painted at run time at six
 * sizes, so no image file is read.
 */
#include "app/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>

namespace corvina::app {

namespace {

// Matching ignores case, and this list's order, not the database's, decides which family wins. An
// empty result tells ApplyTheme to keep the current family.
QString CjkFamily() {
  // The first of these that is installed; WenQuanYi is what the installer adds.
  const QStringList wanted = {"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                              "Source Han Sans SC", "Droid Sans Fallback"};
  const QStringList families = QFontDatabase::families();
  for (const QString& family : wanted) {
    if (families.contains(family, Qt::CaseInsensitive)) return family;
  }
  return {};
}

// Every length is a fraction of size. At 32, for example, the corner radius is 6.4 and the ring
// pen is 3.2 wide.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A teal tile with two linked rings: a share link.
  QLinearGradient tile(0, 0, 0, s);
  tile.setColorAt(0, QColor(32, 160, 150));
  tile.setColorAt(1, QColor(18, 110, 120));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
  QPen ring(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  p.save();
  p.translate(s / 2, s / 2);
  p.rotate(-45);
  const qreal w = s * 0.36, h = s * 0.22;
  // Each ring is w wide. The first ends at +0.04s and the second starts at -0.04s, so they overlap
  // by 0.08s at the centre and look linked. At 64 that is 5.12 of a 23.04-wide ring.
  p.drawRoundedRect(QRectF(-w + s * 0.04, -h / 2, w, h), h / 2, h / 2);
  p.drawRoundedRect(QRectF(-s * 0.04, -h / 2, w, h), h / 2, h / 2);
  p.restore();
  return pixmap;
}

}  // namespace

void ApplyTheme(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(242, 245, 247));
  palette.setColor(QPalette::WindowText, QColor(30, 36, 40));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(236, 243, 244));
  palette.setColor(QPalette::Text, QColor(30, 36, 40));
  palette.setColor(QPalette::Button, QColor(228, 235, 238));
  palette.setColor(QPalette::ButtonText, QColor(30, 36, 40));
  palette.setColor(QPalette::Highlight, QColor(26, 138, 134));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 230));
  palette.setColor(QPalette::ToolTipText, QColor(30, 36, 40));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 156, 160));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 156, 160));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 156, 160));
  app.setPalette(palette);

  QFont font = app.font();
  if (const QString family = CjkFamily(); !family.isEmpty()) font.setFamily(family);
  // The size is set in pixels, replacing whatever point size the default font had.
  font.setPixelSize(12);
  app.setFont(font);
  app.setWindowIcon(AppIcon());
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace corvina::app
