#pragma once

#include <QWidget>

namespace quillora {

class TopBar;

// Stands for a page or pushed screen that is not built yet: its title and a short note.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    // pushed: the screen is shown over another and gets a back arrow.
    explicit PlaceholderScreen(const QString &title, bool pushed = false, QWidget *parent = nullptr);
    QString title() const;

private:
    TopBar *m_topBar = nullptr;
};

} // namespace quillora
