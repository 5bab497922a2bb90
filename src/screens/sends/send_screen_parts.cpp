/*
 * Supplies the pieces the send screens share: builders for the frame, form controls, statistics
 * items, progress and counter rows; wiring helpers that tie widgets to a SendScreenState; and
 * show/fill functions that copy the state back into widgets. A screen calls frame with its
 * finished form, then adds its own rows and the log through addLog, and bindRedraw and bindLog
 * connect the state's signals. Form builders pass user edits to the state at once. The fill
 * functions block signals or compare before writing, so redrawing from the state does not echo
 * back into it.
 */
#include "screens/sends/send_screen_parts.h"

#include "models/smtp_server.h"
#include "screens/common/check_list.h"
#include "screens/common/file_open_dialog.h"
#include "screens/common/form_field.h"
#include "screens/common/frame_coalescer.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/top_bar.h"
#include "states/firm_send_state.h"
#include "states/send_screen_state.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// As tall as the form it holds while the window has room: QScrollArea's own size hint stops
// at 24 lines of text, which left the form a small scrolled pane, "Отправить" out of sight,
// under an empty log.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The width stays QScrollArea's own; only the height is replaced, by the form's hint plus the
    // frame on both edges.
    QSize sizeHint() const override
    {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget *form = widget())
            size.setHeight(form->sizeHint().height() + 2 * frameWidth());
        return size;
    }
};

// Enough for a few of the newest lines, which come first.
constexpr int kLogMinimumHeight = 110;

} // namespace

SendScreenParts::Frame SendScreenParts::frame(QWidget *screen, const QString &title, QWidget *form)
{
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *topBar = new TopBar(title, screen);
    topBar->setBackVisible(true);
    layout->addWidget(topBar);

    Frame frame;
    // The busy page is added first, so index 0 shows loading and the content is index 1; the
    // screens' refresh relies on this order.
    frame.pages = new QStackedWidget(screen);
    frame.pages->addWidget(busyPage(frame.pages));
    frame.content = new QWidget(frame.pages);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(16, 12, 16, 12);
    auto *scroll = new FormScrollArea(frame.content);
    scroll->setAccessibleName(title);
    // Resizable, so the form stretches to the scroll area's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    // The form first; it scrolls only when the window is too low for it and the log's least.
    frame.column->addWidget(scroll, 0);
    // "Отправить" and "Остановить" stay in view under the form even when it scrolls.
    if (QWidget *runButtons = form->findChild<QWidget *>(u"runButtons"_s, Qt::FindDirectChildrenOnly)) {
        runButtons->setParent(frame.content);
        frame.column->addWidget(runButtons);
    }
    frame.pages->addWidget(frame.content);
    // Stretch 1 gives the stacked pages all the height left under the top bar.
    layout->addWidget(frame.pages, 1);
    return frame;
}

void SendScreenParts::addLog(const Frame &frame, SendLogPanel *log)
{
    log->setMinimumHeight(kLogMinimumHeight);
    // Its own wish ignored: it takes the height the form leaves, down to its least.
    log->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Stretch 1 against the scroll area's 0, so the log takes the spare height.
    frame.column->addWidget(log, 1);
}

QWidget *SendScreenParts::busyPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *busy = new QProgressBar(page);
    busy->setObjectName(u"loadingIndicator"_s);
    // A range of 0..0 turns the bar into an endless busy animation.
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
    // The width follows a minimum of 20 characters rather than the longest item, so long names do
    // not widen the form.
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
    text->setBuddy(field);
    field->setAccessibleName(label);
    // An open drop-down's list is a window of its own, announced by its own name.
    if (auto *box = qobject_cast<QComboBox *>(field))
        box->view()->setAccessibleName(label);
    layout->addWidget(text);
    // Reparented, so the field lives in the holder whatever parent it was created with.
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

CheckList *SendScreenParts::checkList(const QString &objectName, QWidget *parent)
{
    auto *list = new CheckList(parent);
    list->setObjectName(objectName);
    // Fixed at 150 pixels whatever the number of rows.
    list->setFixedHeight(150);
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
    // Rendered at the widget's device pixel ratio, so the 20-pixel icon stays sharp on high-DPI
    // screens.
    glyph->setPixmap(Icons::pixmap(icon, 20, color, item->devicePixelRatioF()));
    top->addStretch();
    top->addWidget(glyph);
    auto *figure = new QLabel(u"0"_s, item);
    // The name is built from the caption, e.g. "figure:Ошибок", so each figure can be found by
    // name.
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
    // Controls are parented to the layout's widget, so the layout must already be installed on a
    // widget.
    QWidget *parent = form->parentWidget();
    QComboBox *box = comboBox(u"templateBox"_s, parent);
    form->addWidget(labelled(u"2. Выберите шаблон"_s, box, parent));
    // Refills block the box's signals, so only a choice (by click, keyboard or setCurrentIndex) gets here.
    QObject::connect(box, &QComboBox::currentIndexChanged, state, [state](int index) { state->selectTemplate(index); });
    return box;
}

CheckList *SendScreenParts::addServerList(QVBoxLayout *form, SendScreenState *state, const QString &title)
{
    QWidget *parent = form->parentWidget();
    form->addWidget(heading(title, parent));
    CheckList *list = checkList(u"serverList"_s, parent);
    list->setAccessibleName(title);
    form->addWidget(list);
    // The state is the connection's context, so the connection ends when the state is destroyed.
    QObject::connect(list, &CheckList::rowToggled, state,
                     [state](int row, bool ticked) { state->setServerTicked(row, ticked); });
    return list;
}

std::pair<QPushButton *, QPushButton *> SendScreenParts::addRunButtons(QVBoxLayout *form, SendScreenState *state,
                                                                       const QString &sendText)
{
    QWidget *parent = form->parentWidget();
    auto *holder = new QWidget(parent);
    // frame() looks for this name to move the buttons out of the scrolling form.
    holder->setObjectName(u"runButtons"_s);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 6, 0, 0);
    auto *send = new QPushButton(sendText, holder);
    send->setObjectName(u"sendButton"_s);
    send->setIcon(Icons::icon(u"send"_s, Qt::white));
    auto *stop = new QPushButton(u"Остановить"_s, holder);
    stop->setObjectName(u"stopButton"_s);
    stop->setStyleSheet(redButtonStyle());
    row->addWidget(send);
    row->addWidget(stop);
    row->addStretch();
    form->addWidget(holder);
    QObject::connect(send, &QPushButton::clicked, state, [state] { state->startSending(); });
    QObject::connect(stop, &QPushButton::clicked, state, [state] { state->stopSending(); });
    return {send, stop};
}

FormField *SendScreenParts::addSubjectField(QVBoxLayout *form, SendScreenState *state, const QString &label)
{
    auto *field = new FormField(label, false, form->parentWidget());
    field->setObjectName(u"subjectField"_s);
    form->addWidget(field);
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, state,
                     [state](const QString &text) { state->setSubject(text); });
    return field;
}

FormField *SendScreenParts::addPauseField(QVBoxLayout *form, FirmSendState *state)
{
    auto *field = new FormField(u"Пауза между письмами (сек)"_s, false, form->parentWidget());
    field->setObjectName(u"pauseField"_s);
    // The digits-only hint affects only input methods; any text still reaches setPauseText.
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // Seeded from the state before the connection is made, so this first text does not call
    // setPauseText.
    field->lineEdit()->setText(state->pauseText());
    form->addWidget(field);
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, state,
                     [state](const QString &text) { state->setPauseText(text); });
    return field;
}

QProgressBar *SendScreenParts::progressBar(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    progress->setObjectName(u"progress"_s);
    // 0..1000 gives a resolution of 0.1%; showProgress scales by the same 1000.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    return progress;
}

std::pair<QWidget *, QLabel *> SendScreenParts::counters(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *text = new QLabel(row);
    text->setObjectName(u"counters"_s);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch();
    return {row, text};
}

void SendScreenParts::bindLog(QWidget *screen, SendLogPanel *log, SendScreenState *state)
{
    // An empty log waits out of sight until a run starts or a line comes, leaving the whole
    // height to the form in a small window.
    log->setVisible(!state->logLines().isEmpty());
    QObject::connect(state, &SendScreenState::logAdded, log, [log](const QString &line) {
        log->appendLine(line);
        log->show();
    });
    QObject::connect(state, &SendScreenState::logCleared, log, [log, state] {
        log->setLines({});
        // After a clear, the log stays visible only while a run is going, for the lines that run
        // will add.
        log->setVisible(state->isRunning());
    });
    QObject::connect(state, &SendScreenState::notice, screen, [screen](const QString &text) { MessageBar::show(screen, text); });
    QObject::connect(log, &SendLogPanel::copyRequested, screen,
                     [screen, state] { copyLogs(screen, state->logLines()); });
}

void SendScreenParts::bindRedraw(QWidget *screen, SendScreenState *state, std::function<void()> redrawAll,
                                 std::function<void()> redrawProgress)
{
    // Progress signals go to request on a FrameCoalescer parented to the screen, not straight to
    // redrawProgress.
    auto *progress = new FrameCoalescer(std::move(redrawProgress), screen);
    QObject::connect(state, &SendScreenState::progressChanged, progress, &FrameCoalescer::request);
    // A full redraw shows the progress too, so one still waiting for its frame is dropped.
    QObject::connect(state, &SendScreenState::changed, screen, [progress, redrawAll = std::move(redrawAll)] {
        progress->cancel();
        redrawAll();
    });
}

void SendScreenParts::showRunButtons(QPushButton *send, QPushButton *stop, const SendScreenState &state)
{
    // Send is disabled whenever the state reports running, which can be wider than sending; Stop
    // is shown only while sending.
    send->setEnabled(!state.isRunning());
    stop->setVisible(state.isSending());
}

void SendScreenParts::showProgress(QProgressBar *progress, const SendScreenState &state)
{
    progress->setVisible(state.isSending());
    // The fraction is scaled to the bar's range and truncated: a progress of 0.4567 becomes 456.
    progress->setValue(int(state.progress() * 1000));
}

void SendScreenParts::showCounters(QWidget *row, QLabel *text, const FirmSendState &state)
{
    // The counters row shows only while sending, and its text is rebuilt on every call.
    row->setVisible(state.isSending());
    text->setText(u"Отправлено: "_s + QString::number(state.sentCount()) + u"    Ошибки: "_s
                  + QString::number(state.errorCount()) + u"    Спам: "_s + QString::number(state.spamCount()));
}

void SendScreenParts::showText(FormField *field, const QString &text)
{
    // Comparing first avoids setText while the user types, which would move the caret to the end.
    if (field->lineEdit()->text() != text)
        field->lineEdit()->setText(text);
}

void SendScreenParts::showCommon(QComboBox *templates, CheckList *servers, QPushButton *send, QPushButton *stop,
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
    showRunButtons(send, stop, state);
}

void SendScreenParts::fillCombo(QComboBox *box, const QStringList &names, std::optional<qsizetype> selected)
{
    // Blocked so that clearing, refilling and setting the index emit no currentIndexChanged back
    // to the state.
    const QSignalBlocker blocker(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    // Items are rebuilt only when the names differ, so redraws with an unchanged list leave the
    // items untouched.
    if (shown != names) {
        box->clear();
        box->addItems(names);
    }
    // A missing or negative index (indexOf found nothing) gives -1, which means no selection;
    // selected = 2 picks the third item.
    box->setCurrentIndex(selected && *selected >= 0 ? int(*selected) : -1);
}

void SendScreenParts::fillCheckList(CheckList *list, const QStringList &titles, const QStringList &subtitles,
                                    const QList<bool> &ticked)
{
    list->setRows(titles, subtitles, ticked);
}

void SendScreenParts::fillServers(CheckList *list, const SendScreenState &state)
{
    QStringList titles, subtitles;
    QList<bool> ticked;
    for (qsizetype i = 0; i < state.smtpServers().size(); ++i) {
        const SmtpServer &server = state.smtpServers().at(i);
        titles.append(server.name);
        // A host of "mail" with port 25 gives the subtitle "mail:25".
        subtitles.append(server.host + u':' + QString::number(server.port));
        ticked.append(state.isServerTicked(i));
    }
    fillCheckList(list, titles, subtitles, ticked);
}

QCoro::Task<std::optional<QString>> SendScreenParts::pickAnyFile(QWidget *parent)
{
    // A cancelled dialog gives an empty list and so nullopt; if several paths come back, only the
    // first is used.
    const QStringList paths = co_await FileOpenDialog::choose(parent, u"Выберите файл"_s, QString());
    std::optional<QString> path;
    if (!paths.isEmpty())
        path = paths.first();
    co_return path;
}

void SendScreenParts::copyLogs(QWidget *screen, const QStringList &lines)
{
    // An empty log gets a notice instead of overwriting the clipboard.
    if (lines.isEmpty()) {
        MessageBar::show(screen, u"Логи пусты для копирования."_s);
        return;
    }
    // The lines are joined with newlines in the order the state keeps them.
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
    MessageBar::show(screen, u"Логи скопированы в буфер обмена."_s, MessageBar::Kind::Success);
}

} // namespace quillora
