/*
 * Static builders and readers shared by the firm import screens: lookups of counters and texts in
 * a result map, plain-text and icon labels, the scrolled page under a top bar, the group loading
 * bar and selector, and the run button's two looks. The functions keep no state; each widget they
 * create is parented to the widget they are given.
 */
#include "screens/firms/import_screen_parts.h"

#include "models/value.h"
#include "screens/common/icons.h"
#include "screens/common/top_bar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

// E.g. {imported: 5} gives 5 for imported, while a missing key or a string value gives 0.
qint64 ImportScreenParts::intOf(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && value->isInt() ? value->toInt() : 0;
}

QString ImportScreenParts::textOf(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && value->isString() ? value->toString() : QString();
}

QLabel *ImportScreenParts::label(const QString &text, QWidget *parent, const QString &style)
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    if (!style.isEmpty())
        result->setStyleSheet(style);
    return result;
}

QLabel *ImportScreenParts::iconLabel(const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *result = new QLabel(parent);
    // The pixmap is drawn for the parent's device pixel ratio so it stays sharp on high-density
    // screens; parent must not be null.
    result->setPixmap(Icons::pixmap(name, size, color, parent->devicePixelRatioF()));
    result->setFixedSize(size, size);
    return result;
}

QVBoxLayout *ImportScreenParts::scrollPage(QWidget *screen, const QString &title)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *topBar = new TopBar(title, screen);
    topBar->setBackVisible(true);
    outer->addWidget(topBar);

    auto *scroll = new QScrollArea(screen);
    scroll->setAccessibleName(title);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    // Callers reach the page itself through this layout's parentWidget.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    return layout;
}

QProgressBar *ImportScreenParts::groupsSpinner(QWidget *parent)
{
    auto *spinner = new QProgressBar(parent);
    // A 0 to 0 range puts QProgressBar into its busy, indeterminate mode.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    return spinner;
}

QComboBox *ImportScreenParts::groupSelector(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *selector = new QComboBox(parent);
    selector->setObjectName(u"GroupSelector"_s);
    // The open list is a window of its own, announced by its own name.
    selector->setAccessibleName(name);
    selector->view()->setAccessibleName(name);
    selector->setPlaceholderText(placeholder);
    // Hidden at first; the screens show it in place of the spinner once groups have loaded.
    selector->hide();
    return selector;
}

void ImportScreenParts::fillGroupSelector(QComboBox *selector, const QList<FirmGroup> &groups,
                                          std::optional<qint64> selectedId, const std::optional<QString> &noGroupItem)
{
    selector->clear();
    int current = -1;
    if (noGroupItem) {
        selector->addItem(*noGroupItem);
        current = 0;
    }
    // E.g. groups A (id 1, 3 firms) and B (id 2, no count), with selectedId 2 and no extra item,
    // give 'A (3 фирм)', 'B (0 фирм)' and current index 1.
    for (const FirmGroup &group : groups) {
        selector->addItem(group.name + u" ("_s + QString::number(group.firmsCount.value_or(0)) + u" фирм)"_s,
                          group.id ? QVariant(*group.id) : QVariant());
        if (selectedId && group.id == selectedId)
            current = selector->count() - 1;
    }
    // -1 leaves no item current, so the placeholder shows.
    selector->setCurrentIndex(current);
}

QString ImportScreenParts::groupNameOf(const QList<FirmGroup> &groups, std::optional<qint64> id)
{
    // Stays 'Неизвестная группа' when no id matches; with several matches the last one wins, and
    // an empty id matches a group without one.
    QString name = u"Неизвестная группа"_s;
    for (const FirmGroup &group : groups) {
        if (group.id == id)
            name = group.name;
    }
    return name;
}

void ImportScreenParts::showRunButton(QPushButton *button, bool running, const QString &idleText)
{
    button->setText(running ? u"Импорт..."_s : idleText);
    button->setIcon(Icons::icon(running ? u"hourglass_top"_s : u"upload"_s, Qt::white));
}

} // namespace quillora
