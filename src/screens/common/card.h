#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace quillora {

// The card look shared by every screen: a white rounded frame with an optional header of a
// coloured icon and a bold title, and a body that the screen fills through bodyLayout().
// The style sheet finds cards by their "card" property, never by object name.
class Card : public QFrame {
    Q_OBJECT
public:
    // Info is the light blue of help texts; the others tint the card's border and background.
    enum class Tone { Plain, Info, Success, Warning, Error };
    Q_ENUM(Tone)

    explicit Card(QWidget *parent = nullptr);
    Card(const QString &title, const QString &iconName = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // A Material icon name (see Icons); an empty name removes the icon.
    void setIcon(const QString &iconName, const QColor &color = {});
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }

    QVBoxLayout *bodyLayout() const { return m_body; }
    void addWidget(QWidget *widget, int stretch = 0);

private:
    void updateHeader();

    QWidget *m_header = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_body = nullptr;
    Tone m_tone = Tone::Plain;
};

} // namespace quillora
