#pragma once

#include <QWidget>

namespace brevane {

/// A page that shows the kit's look at a glance: every text style, every icon glyph, the palette,
/// a decorated row, an open swipe row and the dashed line. Used to check the look by eye.
class KitGallery : public QWidget {
    Q_OBJECT
public:
    explicit KitGallery(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace brevane
