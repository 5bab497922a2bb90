#include "screens/sends/send_screen_parts.h"

#include "models/smtp_server.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "services/send_screen_state.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {
constexpr int kTitleRole = Qt::UserRole + 1;
}

QWidget *SendScreenParts::busyPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *busy = new QProgressBar(page);
    busy->setObjectName(u"loadingIndicator"_s);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(busy, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QComboBox *SendScreenParts::comboBox(const QString &objectName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    return box;
}

QWidget *SendScreenParts::labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *text = new QLabel(label, holder);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    field->setParent(holder);
    layout->addWidget(field);
    return holder;
}

QLabel *SendScreenParts::heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(u"font-weight: bold; margin-top: 8px;"_s);
    return label;
}

QListWidget *SendScreenParts::checkList(const QString &objectName, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(objectName);
    list->setFixedHeight(150);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

QString SendScreenParts::redButtonStyle()
{
    return u"QPushButton { background: #e53935; color: white; border: none; border-radius: 4px; padding: 6px 16px; }"
           "QPushButton:hover { background: #c62828; }"_s;
}

QLabel *SendScreenParts::statItem(QBoxLayout *row, const QString &icon, const QString &label, const QColor &color,
                                  QWidget *parent)
{
    auto *item = new QWidget(parent);
    auto *layout = new QVBoxLayout(item);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    auto *glyph = new QLabel(item);
    glyph->setPixmap(Icons::pixmap(icon, 20, color, item->devicePixelRatioF()));
    top->addStretch();
    top->addWidget(glyph);
    auto *figure = new QLabel(u"0"_s, item);
    figure->setObjectName(u"figure:"_s + label);
    figure->setStyleSheet(u"font-weight: bold; font-size: 18px; color: %1;"_s.arg(color.name()));
    top->addWidget(figure);
    top->addStretch();
    layout->addLayout(top);
    auto *caption = new QLabel(label, item);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(u"color: grey; font-size: 11px;"_s);
    layout->addWidget(caption);
    row->addWidget(item, 1);
    return figure;
}

QComboBox *SendScreenParts::addTemplateBox(QVBoxLayout *form, SendScreenState *state)
{
    QWidget *parent = form->parentWidget();
    QComboBox *box = comboBox(u"templateBox"_s, parent);
    form->addWidget(labelled(u"2. Выберите шаблон"_s, box, parent));
    QObject::connect(box, &QComboBox::activated, state, [state](int index) { state->selectTemplate(index); });
    return box;
}

QListWidget *SendScreenParts::addServerList(QVBoxLayout *form, SendScreenState *state)
{
    QWidget *parent = form->parentWidget();
    form->addWidget(heading(u"3. Выберите SMTP-серверы для отправки"_s, parent));
    QListWidget *list = checkList(u"serverList"_s, parent);
    form->addWidget(list);
    QObject::connect(list, &QListWidget::itemChanged, state, [list, state](QListWidgetItem *item) {
        state->setServerTicked(list->row(item), item->checkState() == Qt::Checked);
    });
    return list;
}

std::pair<QPushButton *, QPushButton *> SendScreenParts::addRunButtons(QVBoxLayout *form, SendScreenState *state)
{
    QWidget *parent = form->parentWidget();
    auto *row = new QHBoxLayout;
    auto *send = new QPushButton(u"Отправить"_s, parent);
    send->setObjectName(u"sendButton"_s);
    send->setIcon(Icons::icon(u"send"_s, Qt::white));
    auto *stop = new QPushButton(u"Остановить"_s, parent);
    stop->setObjectName(u"stopButton"_s);
    stop->setStyleSheet(redButtonStyle());
    row->addWidget(send);
    row->addWidget(stop);
    row->addStretch();
    form->addLayout(row);
    QObject::connect(send, &QPushButton::clicked, state, [state] { state->startSending(); });
    QObject::connect(stop, &QPushButton::clicked, state, [state] { state->stopSending(); });
    return {send, stop};
}

void SendScreenParts::showCommon(QComboBox *templates, QListWidget *servers, QPushButton *send, QPushButton *stop,
                                 const SendScreenState &state)
{
    QStringList names;
    for (const EmailTemplate &emailTemplate : state.templates())
        names.append(emailTemplate.name);
    std::optional<qsizetype> selected;
    if (state.selectedTemplate())
        selected = state.templates().indexOf(*state.selectedTemplate());
    fillCombo(templates, names, selected);
    fillServers(servers, state);
    send->setEnabled(!state.isRunning());
    stop->setVisible(state.isSending());
}

void SendScreenParts::fillCombo(QComboBox *box, const QStringList &names, std::optional<qsizetype> selected)
{
    const QSignalBlocker blocker(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    if (shown != names) {
        box->clear();
        box->addItems(names);
    }
    box->setCurrentIndex(selected && *selected >= 0 ? int(*selected) : -1);
}

void SendScreenParts::fillCheckList(QListWidget *list, const QStringList &titles, const QStringList &subtitles,
                                    const QList<bool> &ticked)
{
    const QSignalBlocker blocker(list);
    bool same = list->count() == titles.size();
    for (int i = 0; same && i < list->count(); ++i)
        same = list->item(i)->data(kTitleRole).toString() == titles.at(i);
    if (!same) {
        list->clear();
        for (qsizetype i = 0; i < titles.size(); ++i) {
            auto *item = new QListWidgetItem(titles.at(i) + u'\n' + subtitles.at(i), list);
            item->setData(kTitleRole, titles.at(i));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(ticked.value(i) ? Qt::Checked : Qt::Unchecked);
}

void SendScreenParts::fillServers(QListWidget *list, const SendScreenState &state)
{
    QStringList titles, subtitles;
    QList<bool> ticked;
    for (qsizetype i = 0; i < state.smtpServers().size(); ++i) {
        const SmtpServer &server = state.smtpServers().at(i);
        titles.append(server.name);
        subtitles.append(server.host + u':' + QString::number(server.port));
        ticked.append(state.isServerTicked(i));
    }
    fillCheckList(list, titles, subtitles, ticked);
}

QCoro::Task<std::optional<QString>> SendScreenParts::pickAnyFile(QWidget *parent)
{
    // Not exec(): the window keeps redrawing (and a run keeps logging) while the dialog is open.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, u"Выберите файл"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> path;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
        dialog->deleteLater();
    }
    co_return path;
}

void SendScreenParts::copyLogs(QWidget *screen, const QStringList &lines)
{
    if (lines.isEmpty()) {
        MessageBar::show(screen, u"Логи пусты для копирования."_s);
        return;
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
    MessageBar::show(screen, u"Логи скопированы в буфер обмена."_s, MessageBar::Kind::Success);
}

} // namespace quillora
