#pragma once

// What the firm import screen tests share: input files in the test's folder, stored groups,
// and reading back the run's log and cards.

#include "data/firm_dao.h"
#include "screens/common/card.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace FirmImportFixture {

using namespace Qt::StringLiterals;

inline QString writeInput(const QString &name, const QByteArray &content)
{
    const QString path = TestSupport::testRoot() + u"/input/"_s + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestSupport::writeFile(path, content);
    return path;
}

inline qint64 storedGroup(const QString &name)
{
    quillora::FirmGroup group;
    group.name = name;
    return TestSupport::await(quillora::FirmDao().createGroup(group));
}

// Log lines without their "[YYYY-MM-DD HH:MM:SS] " stamp, which must be there.
inline QStringList messagesOf(const QStringList &logs)
{
    static const QRegularExpression stamp(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "_s);
    QStringList messages;
    for (const QString &line : logs) {
        const auto match = stamp.match(line);
        messages.append(match.hasMatch() ? line.mid(match.capturedLength()) : u"UNSTAMPED "_s + line);
    }
    return messages;
}

inline quillora::Card *cardTitled(QWidget *root, const QString &title)
{
    for (quillora::Card *card : root->findChildren<quillora::Card *>()) {
        if (card->title() == title)
            return card;
    }
    return nullptr;
}

} // namespace FirmImportFixture
