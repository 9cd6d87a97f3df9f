// The program's own look: Fusion with our palette, a CJK font that renders everywhere, and
// an icon drawn at run time (no image files to ship).
#pragma once

#include <QIcon>

class QApplication;

namespace corvina::app {

void ApplyTheme(QApplication& app);
QIcon AppIcon();

}  // namespace corvina::app
