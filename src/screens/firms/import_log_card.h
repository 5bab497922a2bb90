#pragma once

#include "screens/common/card.h"

#include <QStringList>

namespace quillora {

class LogView;

// The "Логи импорта" card of the firm import screens: the run's lines, each stamped with the
// local date and time to the second. Hidden while it holds no line.
class ImportLogCard : public Card {
    Q_OBJECT
public:
    ImportLogCard(int logHeight, QWidget *parent = nullptr);

    // Stamps the message, shows the line and returns it.
    QString append(const QString &message);
    void clear();
    QStringList lines() const;
    LogView *view() const { return m_view; }

private:
    LogView *m_view = nullptr;
};

} // namespace quillora
