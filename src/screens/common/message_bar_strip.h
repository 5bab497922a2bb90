#pragma once

#include <QWidget>

namespace quillora {

// The room a page keeps for the window's message bar: an empty band in the page's layout,
// no taller than nothing while no message shows, as tall as the bar while one does. The bar
// lies on the first strip shown in its window, so what the page lays out above and below the
// strip (a row of tabs under it) is never covered; a window without a shown strip makes room
// at its own bottom edge instead.
class MessageBarStrip : public QWidget {
    Q_OBJECT
public:
    explicit MessageBarStrip(QWidget *parent = nullptr);

    // Makes the band that tall (0: gone) and lays its page out at once.
    void reserve(int height);
    int reserved() const { return m_reserved; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void askBarToMove();

    int m_reserved = 0;
};

} // namespace quillora
