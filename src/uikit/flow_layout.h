// A layout that lines its items up left to right and starts a new line when the next item
// does not fit: a row of option groups that wraps instead of running off a narrow window.
#pragma once

#include <QLayout>
#include <QList>

namespace corvina::uikit {

class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // The layout is never made narrower than `width` (or its widest item): the fewer lines it
  // may need at its narrowest, the lower the window's minimum height.
  void SetNarrowest(int width) { narrowest_ = width; }

 private:
  // Places the items in `rect` (only measures when `apply` is false); returns the height used.
  int Arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  int narrowest_ = 0;
};

}  // namespace corvina::uikit
