// Where a top-level window opens: where the user left it last time, else at its design place
// and size as far as the screen allows. Kept in the user's settings file (user_settings.h).
// Header-only so the export window's library can use it too.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <algorithm>

#include "uikit/user_settings.h"

namespace corvina::uikit {

inline QSettings PlacementSettings() { return UserSettings(); }

// Room a window manager takes around the client area (title bar and borders) on a typical
// desktop; the client size is what a window asks for, so this keeps the frame on screen too.
inline constexpr QSize kFrameAllowance{16, 40};

// The design rectangle moved and shrunk to lie inside `available` (never below `minimum`).
inline QRect FitDesignRect(const QRect& available, QPoint designPos, QSize designSize,
                           QSize minimum) {
  const QSize room = (available.size() - kFrameAllowance).expandedTo(QSize(1, 1));
  const QSize size = designSize.boundedTo(room).expandedTo(minimum);
  const int x = std::max(
      available.left(),
      std::min(available.left() + designPos.x(), available.left() + room.width() - size.width()));
  const int y = std::max(
      available.top(),
      std::min(available.top() + designPos.y(), available.top() + room.height() - size.height()));
  return QRect(QPoint(x, y), size);
}

// Restores the geometry saved under `key`, or places the window at its design rectangle.
inline void PlaceWindow(QWidget* window, const QString& key, QPoint designPos, QSize designSize) {
  const QByteArray saved = PlacementSettings().value(key + "/geometry").toByteArray();
  if (!saved.isEmpty() && window->restoreGeometry(saved)) return;
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), designSize);
  const QRect rect = FitDesignRect(available, designPos, designSize,
                                   window->minimumSizeHint().expandedTo(window->minimumSize()));
  window->resize(rect.size());
  window->move(rect.topLeft());
}

inline void RememberPlacement(const QWidget* window, const QString& key) {
  QSettings settings = PlacementSettings();
  settings.setValue(key + "/geometry", window->saveGeometry());
}

}  // namespace corvina::uikit
