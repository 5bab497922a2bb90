/*
 * Builds the group proposal generation screen: a loading page and a content page with the group
 * check boxes, the template rows, the firm list painted by GroupFirmCardDelegate over
 * GroupFirmListModel, and a bottom bar with the run status and the generate and stop buttons. All
 * data lives in the GroupKpGenerationState the screen owns; its changed signal syncs the model at
 * once and folds any number of changes into one refresh() on a zero-delay timer. refresh()
 * rebuilds the group and template rows only when their signature text differs. Dialogs, runs and
 * scrolling are coroutines that keep a QPointer to the screen and stop after an await once the
 * screen is gone.
 */
#include "screens/proposals/group_kp_generation_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "screens/common/card.h"
#include "screens/common/dialog_closed.h"
#include "screens/common/elided_label.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/proposals/all_kp_generation_dialog.h"
#include "screens/proposals/group_firm_card_delegate.h"
#include "screens/proposals/group_firm_list_model.h"
#include "screens/proposals/html_text_editor_dialog.h"
#include "screens/proposals/llm_settings_screen.h"
#include "screens/proposals/proposal_view_dialog.h"
#include "screens/templates/template_edit_dialog.h"
#include "screens/templates/template_form_widget.h"
#include "states/group_generation_run.h"
#include "states/group_kp_generation_state.h"
#include "services/model/html_text_segments.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quillora {

namespace {

using Notice = GroupKpGenerationState::Notice;

// Values match the order in which the constructor inserts the two pages into the stack.
enum Page { LoadingPage, ContentPage };

// One file-wide opener shared by every screen: when set, viewTemplateInBrowser hands it the
// preview URL instead of asking the desktop to open it.
GroupKpGenerationScreen::UrlOpener g_urlOpenerForTesting;

// Each notice kind maps to the bar kind of the same name; the final return covers a value outside
// the listed cases.
MessageBar::Kind kindOf(Notice notice)
{
    switch (notice) {
    case Notice::Success:
        return MessageBar::Kind::Success;
    case Notice::Warning:
        return MessageBar::Kind::Warning;
    case Notice::Error:
        return MessageBar::Kind::Error;
    case Notice::Unchanged:
        return MessageBar::Kind::Unchanged;
    }
    return MessageBar::Kind::Plain;
}

// Plain text keeps group, firm and template names from being read as rich text markup.
QLabel *plainLabel(const QString &text, const QString &objectName = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// Each widget is hidden at once but deleted later, when control returns to the event loop, so a
// rebuild started from one of its own signals does not destroy it while its code still runs.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A template row is chosen by a click anywhere on it.
class RowClickFilter : public QObject {
public:
    RowClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent)
        , m_onClick(std::move(onClick))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any mouse button's release counts; the event is passed on, not consumed, so the label
        // still handles it.
        if (event->type() == QEvent::MouseButtonRelease)
            m_onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// Cards keep the object name the style sheet gives the card look; tests and the screen
// tell them apart by this property.
void nameCard(Card *card, const QString &name) { card->setProperty("cardName", name); }

} // namespace

void GroupKpGenerationScreen::setUrlOpenerForTesting(UrlOpener opener) { g_urlOpenerForTesting = std::move(opener); }

// The state is a child of the screen and lives exactly as long as it.
GroupKpGenerationScreen::GroupKpGenerationScreen(QWidget *parent)
    : QWidget(parent)
    , m_state(new GroupKpGenerationState(this))
{
    setObjectName(u"GroupKpGenerationScreen"_s);
    auto *topBar = new TopBar(u"Генерация КП по группам"_s);
    QToolButton *settings = topBar->addAction(u"settings"_s, u"Настройки LLM"_s);
    settings->setObjectName(u"llmSettingsButton"_s);
    settings->setAccessibleName(u"Настройки LLM"_s);
    // Settings are pushed on the navigator found from this widget; with no navigator the click
    // does nothing.
    connect(settings, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new LLMSettingsScreen);
    });

    m_pages = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar;
    spinner->setObjectName(u"loadingSpinner"_s);
    spinner->setAccessibleName(u"Загрузка"_s);
    // A 0..0 range makes the bar a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    spinner->setTextVisible(false);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_pages->insertWidget(LoadingPage, loading);
    // buildMainContent() creates m_firmModel, so it must run before the changed signal is
    // connected to the model's sync below.
    m_pages->insertWidget(ContentPage, buildMainContent());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topBar);
    layout->addWidget(m_pages, 1);

    // The rows follow at once, so the list never shows a firm list the state has replaced.
    connect(m_state, &GroupKpGenerationState::changed, m_firmModel, &GroupFirmListModel::sync);
    // Connected after sync, so for each change the model is already in step when the refresh is
    // scheduled; Qt calls slots in the order they were connected.
    connect(m_state, &GroupKpGenerationState::changed, this, &GroupKpGenerationScreen::scheduleRefresh);
    connect(m_state, &GroupKpGenerationState::progressChanged, this, &GroupKpGenerationScreen::refreshProgress);
    connect(m_state, &GroupKpGenerationState::notice, this,
            [this](const QString &text, Notice kind) { MessageBar::show(this, text, kindOf(kind)); });
    // Fills the labels and buttons from the empty state before anything is loaded.
    refresh();
}

GroupKpGenerationScreen::~GroupKpGenerationScreen()
{
    // Stops the state's timer before the child state is destroyed with the screen.
    m_state->stopPerFirmTimer();
}

void GroupKpGenerationScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading starts on the first show only; later shows keep the loaded data.
    if (!m_loadStarted) {
        m_loadStarted = true;
        load();
    }
}

QCoro::Task<void> GroupKpGenerationScreen::load()
{
    QPointer<GroupKpGenerationScreen> self(this);
    co_await m_state->loadData();
    // The screen may have been destroyed during the load; the QPointer turns empty then and
    // nothing more is touched.
    if (!self)
        co_return;
    refresh();
    // Emitted after refresh(), so a listener already sees the filled widgets.
    Q_EMIT loaded();
}

QWidget *GroupKpGenerationScreen::buildMainContent()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 8);

    auto *upper = new QHBoxLayout;
    auto *groupsCard = new Card(u"Группы фирм"_s, u"group"_s);
    nameCard(groupsCard, u"groupsCard"_s);
    auto *groupsHeader = new QHBoxLayout;
    m_groupsHeader = plainLabel(QString(), u"groupsHeader"_s);
    groupsHeader->addWidget(m_groupsHeader, 1);
    auto *selectAll = new QPushButton(u"Выбрать все"_s);
    selectAll->setObjectName(u"selectAllButton"_s);
    auto *clearAll = new QPushButton(u"Снять все"_s);
    clearAll->setObjectName(u"clearAllButton"_s);
    connect(selectAll, &QPushButton::clicked, this, [this] { m_state->selectAllGroups(); });
    connect(clearAll, &QPushButton::clicked, this, [this] { m_state->clearAllGroups(); });
    groupsHeader->addWidget(selectAll);
    groupsHeader->addWidget(clearAll);
    groupsCard->bodyLayout()->addLayout(groupsHeader);
    auto *groupScroll = new QScrollArea;
    groupScroll->setAccessibleName(u"Группы"_s);
    groupScroll->setWidgetResizable(true);
    groupScroll->setFrameShape(QFrame::NoFrame);
    auto *groupList = new QWidget;
    m_groupRows = new QVBoxLayout(groupList);
    // Top alignment keeps a short list of group rows at the top instead of spreading them over the
    // card.
    m_groupRows->setAlignment(Qt::AlignTop);
    groupScroll->setWidget(groupList);
    groupsCard->addWidget(groupScroll, 1);
    upper->addWidget(groupsCard, 1);

    auto *templatesCard = new Card(u"Шаблоны КП"_s, u"description"_s);
    nameCard(templatesCard, u"templatesCard"_s);
    auto *templateScroll = new QScrollArea;
    templateScroll->setObjectName(u"templateScroll"_s);
    templateScroll->setAccessibleName(u"Шаблоны КП"_s);
    templateScroll->setWidgetResizable(true);
    templateScroll->setFrameShape(QFrame::NoFrame);
    // Template rows never scroll sideways; their names are elided and excerpts clipped to fit the
    // width.
    templateScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *templateList = new QWidget;
    m_templateRows = new QVBoxLayout(templateList);
    m_templateRows->setAlignment(Qt::AlignTop);
    templateScroll->setWidget(templateList);
    templatesCard->addWidget(templateScroll, 1);
    upper->addWidget(templatesCard, 1);
    layout->addLayout(upper, 1);

    auto *firmsCard = new Card(u"Фирмы из выбранных групп"_s, u"business"_s);
    nameCard(firmsCard, u"firmsCard"_s);
    m_firmsHeader = plainLabel(QString(), u"firmsHeader"_s);
    firmsCard->addWidget(m_firmsHeader);
    m_noFirms = plainLabel(u"Выберите группы, чтобы увидеть фирмы"_s, u"noFirmsLabel"_s);
    m_noFirms->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
    m_noFirms->setAlignment(Qt::AlignCenter);
    firmsCard->addWidget(m_noFirms, 1);
    m_firmList = new QListView;
    m_firmList->setObjectName(u"firmList"_s);
    m_firmList->setAccessibleName(u"Фирмы из выбранных групп"_s);
    m_firmList->setFrameShape(QFrame::NoFrame);
    // Per-pixel scrolling matters: scrollCardIntoView animates the scroll bar value by pixel
    // offsets taken from visualRect.
    m_firmList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_firmList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No selection and no editors: a card's look comes from the model roles and its clicks reach
    // the screen through the delegate's signals.
    m_firmList->setSelectionMode(QAbstractItemView::NoSelection);
    m_firmList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Adjust lays the rows out again on resize, so the painted cards follow the viewport width.
    m_firmList->setResizeMode(QListView::Adjust);
    m_firmList->verticalScrollBar()->setSingleStep(24);
    m_firmModel = new GroupFirmListModel(m_state, m_firmList);
    m_firmDelegate = new GroupFirmCardDelegate(m_firmList);
    m_firmList->setModel(m_firmModel);
    m_firmList->setItemDelegate(m_firmDelegate);
    connect(m_firmDelegate, &GroupFirmCardDelegate::readRequested, this, [this](const QModelIndex &index) {
        // The firm is looked up by id, not by row; an id-less firm gives -1, and when rowOf finds
        // no row for the id nothing opens.
        if (const std::optional<Firm> firm = listedFirm(index.data(GroupFirmListModel::FirmIdRole).toLongLong()))
            showKpDialog(*firm);
    });
    connect(m_firmDelegate, &GroupFirmCardDelegate::chipClicked, this, [this](const QModelIndex &index, int slot) {
        pressVariantChip(index.data(GroupFirmListModel::FirmIdRole).toLongLong(), slot);
    });
    // The card's buttons are painted; the same actions as named menu entries keep them
    // reachable from the keyboard and by assistive technology.
    m_firmList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_firmList, &QListView::customContextMenuRequested, this, [this](const QPoint &position) {
        QModelIndex index = m_firmList->indexAt(position);
        // A menu asked for over empty space, as from the keyboard menu key, falls back to the
        // current row.
        if (!index.isValid())
            index = m_firmList->currentIndex();
        if (index.isValid())
            showFirmMenu(index, m_firmList->viewport()->mapToGlobal(position));
    });
    firmsCard->addWidget(m_firmList, 1);
    layout->addWidget(firmsCard, 2);

    layout->addWidget(buildBottomBar());
    return content;
}

QWidget *GroupKpGenerationScreen::buildBottomBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(u"bottomBar"_s);
    auto *row = new QHBoxLayout(bar);
    auto *info = new QVBoxLayout;
    m_selectedGroupsLabel = plainLabel(QString(), u"selectedGroupsLabel"_s);
    m_selectedGroupsLabel->setStyleSheet(u"font-weight: bold;"_s);
    m_templateLabel = plainLabel(QString(), u"templateLabel"_s);
    m_modelLabel = plainLabel(QString(), u"modelLabel"_s);
    m_startLabel = plainLabel(QString(), u"startLabel"_s);
    m_currentLabel = plainLabel(QString(), u"currentFirmLabel"_s);
    m_progress = new QProgressBar;
    m_progress->setObjectName(u"firmProgress"_s);
    m_progress->setAccessibleName(u"Ход генерации фирмы"_s);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(8);
    // Thin orange bar with rounded ends for the firm in work.
    m_progress->setStyleSheet(u"QProgressBar { background: #EEEEEE; border: none; border-radius: 3px; }"
                              u" QProgressBar::chunk { background: #FB8C00; border-radius: 3px; }"_s);
    m_remainingLabel = plainLabel(QString(), u"remainingLabel"_s);
    for (QWidget *widget : {static_cast<QWidget *>(m_selectedGroupsLabel), static_cast<QWidget *>(m_templateLabel),
                            static_cast<QWidget *>(m_modelLabel), static_cast<QWidget *>(m_startLabel),
                            static_cast<QWidget *>(m_currentLabel), static_cast<QWidget *>(m_progress),
                            static_cast<QWidget *>(m_remainingLabel)})
        info->addWidget(widget);
    row->addLayout(info, 1);

    m_jumpButton = new QPushButton(Icons::icon(u"arrow_downward"_s, Theme::primary()), u"К последнему КП"_s);
    m_jumpButton->setObjectName(u"jumpButton"_s);
    m_jumpButton->setStyleSheet(u"QPushButton { background: white; color: %1; border: 1px solid %1; }"_s.arg(
        Theme::primary().name()));
    connect(m_jumpButton, &QPushButton::clicked, this, [this] { scrollToLastGeneratedFirm(); });
    m_generateButton = new QPushButton(Icons::icon(u"auto_awesome"_s, Qt::white), u"Генерировать КП"_s);
    m_generateButton->setObjectName(u"generateButton"_s);
    connect(m_generateButton, &QPushButton::clicked, this, [this] { startGeneration(); });
    m_stopButton = new QPushButton(Icons::icon(u"stop"_s, Qt::white), u"Остановить"_s);
    m_stopButton->setObjectName(u"stopButton"_s);
    m_stopButton->setStyleSheet(u"QPushButton { background: %1; color: white; }"_s.arg(Theme::error().name()));
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        // The stop button only raises the state's flag and notifies; ending the run is left to the
        // code that reads stopRequested.
        m_state->stopRequested = true;
        m_state->notify();
    });
    row->addWidget(m_jumpButton, 0, Qt::AlignBottom);
    row->addWidget(m_generateButton, 0, Qt::AlignBottom);
    row->addWidget(m_stopButton, 0, Qt::AlignBottom);
    return bar;
}

void GroupKpGenerationScreen::scheduleRefresh()
{
    // Several changes in one pass of the event loop lead to a single refresh.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The timer's context is the screen, so the call is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void GroupKpGenerationScreen::refresh()
{
    // Cleared first, so a change made while refreshing schedules another refresh instead of being
    // lost.
    m_refreshPending = false;
    const GroupKpGenerationState &s = *m_state;
    m_pages->setCurrentIndex(s.isLoading ? LoadingPage : ContentPage);
    rebuildGroups();
    rebuildTemplates();
    rebuildFirms();

    m_selectedGroupsLabel->setText(u"Выбрано групп: "_s + QString::number(s.selectedGroupIds.size()));
    m_templateLabel->setText(u"Шаблон: "_s + (s.selectedTemplate ? s.selectedTemplate->name : u"не выбран"_s));
    m_modelLabel->setText(u"Модель: "_s + s.llmModel);
    m_modelLabel->setVisible(!s.llmModel.isEmpty());
    // The start time is shown only during a run that has one.
    m_startLabel->setVisible(s.isGenerating && s.generationStartTime);
    if (s.generationStartTime)
        m_startLabel->setText(u"Начало генерации: "_s + GroupKpGenerationState::formatDateTime(*s.generationStartTime));
    const bool showCurrent = s.isGenerating && s.currentFirm;
    m_currentLabel->setVisible(showCurrent);
    m_progress->setVisible(showCurrent);
    m_remainingLabel->setVisible(showCurrent);
    if (showCurrent)
        m_currentLabel->setText(u"Генерация: "_s + s.currentFirm->name);
    refreshProgress();

    m_jumpButton->setVisible(!s.isGenerating);
    m_generateButton->setVisible(!s.isGenerating);
    // Generation needs at least one ticked group and a chosen template, and no run may be in
    // preparation.
    m_generateButton->setEnabled(!s.selectedGroupIds.isEmpty() && s.selectedTemplate && !s.isPreparingRun);
    m_stopButton->setVisible(s.isGenerating);
}

void GroupKpGenerationScreen::refreshProgress()
{
    const GroupKpGenerationState &s = *m_state;
    // With a known average the bar runs in thousandths, e.g. progress 0.42 sets 420 of 1000;
    // without one it becomes a busy indicator.
    if (s.averageGenerationSeconds > 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(static_cast<int>(s.currentFirmProgress * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
    m_remainingLabel->setText(GroupKpGenerationState::remainingText(s.averageGenerationSeconds, s.currentFirmProgress));
}

void GroupKpGenerationScreen::rebuildGroups()
{
    const GroupKpGenerationState &s = *m_state;
    m_groupsHeader->setText(u"Выбрано: "_s + QString::number(s.selectedGroupIds.size()));
    // The signature holds each group's id (-1 when missing), name and firm count; rows are
    // recreated only when it changes, so ticking a box never rebuilds them.
    QString signature;
    for (const FirmGroup &group : s.groups)
        signature += QString::number(group.id.value_or(-1)) + u':' + group.name + u':' +
                     QString::number(group.firmsCount.value_or(0)) + u'\n';
    if (signature != m_groupsSignature) {
        m_groupsSignature = signature;
        clearLayout(m_groupRows);
        m_groupBoxes.clear();
        for (const FirmGroup &group : s.groups) {
            // Id-less groups count in the signature but get no row, because a tick has no id to
            // report.
            if (!group.id)
                continue;
            auto *row = new QWidget;
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            auto *box = new QCheckBox(group.name);
            box->setObjectName(u"groupBox_%1"_s.arg(*group.id));
            const qint64 id = *group.id;
            // toggled, not clicked: a tick set by assistive technology or code counts too. The
            // screen's own setChecked below repeats the state's value and is ignored here.
            connect(box, &QCheckBox::toggled, this, [this, id](bool ticked) {
                // Only a tick that differs from the state is passed on, so the setChecked calls
                // below, which copy the state, cause no change.
                if (ticked != m_state->selectedGroupIds.contains(id))
                    m_state->setGroupTicked(id, ticked);
            });
            rowLayout->addWidget(box, 1);
            auto *count = plainLabel(u"Фирм: "_s + QString::number(group.firmsCount.value_or(0)));
            count->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
            rowLayout->addWidget(count);
            m_groupRows->addWidget(row);
            m_groupBoxes.insert(id, box);
        }
    }
    // Ticks are copied from the state on every refresh, whether or not the rows were rebuilt.
    for (auto it = m_groupBoxes.cbegin(); it != m_groupBoxes.cend(); ++it)
        it.value()->setChecked(s.selectedGroupIds.contains(it.key()));
}

void GroupKpGenerationScreen::rebuildTemplates()
{
    const GroupKpGenerationState &s = *m_state;
    QString signature;
    // The signature includes the first 100 characters of the HTML, the same text the excerpt
    // shows, so an edited excerpt rebuilds the rows.
    for (const EmailTemplate &entry : s.templates)
        signature += QString::number(entry.id.value_or(-1)) + u':' + entry.name + u':' + entry.htmlContent.left(100) +
                     u'\n';
    if (signature != m_templatesSignature) {
        m_templatesSignature = signature;
        clearLayout(m_templateRows);
        m_templateRadios.clear();
        m_templateRowWidgets.clear();
        for (const EmailTemplate &entry : s.templates) {
            if (!entry.id)
                continue;
            const qint64 id = *entry.id;
            auto *row = new QFrame;
            row->setObjectName(u"templateRow_%1"_s.arg(id));
            auto *rowLayout = new QHBoxLayout(row);
            auto *radio = new QRadioButton;
            // Without auto-exclusion a click on the checked radio can uncheck it; the toggled
            // handler below answers that.
            radio->setAutoExclusive(false);
            radio->setObjectName(u"templateRadio_%1"_s.arg(id));
            radio->setAccessibleName(entry.name);
            // Checking chooses the template; unchecking the chosen one only schedules a refresh,
            // and refresh() checks it again from the state.
            connect(radio, &QRadioButton::toggled, this, [this, id](bool on) {
                const bool chosen = m_state->selectedTemplate && m_state->selectedTemplate->id == id;
                if (on && !chosen)
                    m_state->chooseTemplate(id);
                else if (!on && chosen)
                    scheduleRefresh(); // a choice is replaced by another, never cleared
            });
            rowLayout->addWidget(radio, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            // Neither text may widen the row: a long name is cut (whole in its tooltip) and a
            // long unbroken excerpt is clipped, so the buttons stay at the card's right edge.
            auto *name = new ElidedLabel(entry.name);
            name->setObjectName(u"templateName_%1"_s.arg(id));
            name->setStyleSheet(u"font-weight: bold;"_s);
            auto *excerpt = plainLabel(entry.htmlContent.left(100) + u"..."_s);
            excerpt->setWordWrap(true);
            // An ignored horizontal policy stops the excerpt from asking for width; the height cap
            // is two text lines plus 2 pixels.
            excerpt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            excerpt->setMaximumHeight(excerpt->fontMetrics().lineSpacing() * 2 + 2);
            excerpt->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
            texts->addWidget(name);
            texts->addWidget(excerpt);
            rowLayout->addLayout(texts, 1);
            auto *view = new QToolButton;
            view->setObjectName(u"viewTemplate_%1"_s.arg(id));
            view->setIcon(Icons::icon(u"visibility"_s));
            view->setToolTip(u"Просмотреть исходный шаблон КП"_s);
            view->setAccessibleName(u"Просмотреть исходный шаблон КП «"_s + entry.name + u"»"_s);
            auto *edit = new QToolButton;
            edit->setObjectName(u"editTemplate_%1"_s.arg(id));
            edit->setIcon(Icons::icon(u"edit"_s));
            edit->setToolTip(u"Редактировать шаблон"_s);
            edit->setAccessibleName(u"Редактировать шаблон «"_s + entry.name + u"»"_s);
            connect(view, &QToolButton::clicked, this, [this, id] {
                // The template is looked up by id when clicked, so the state's current copy is
                // used rather than the one the row was built from.
                for (const EmailTemplate &t : m_state->templates)
                    if (t.id == id) {
                        viewTemplateInBrowser(t);
                        break;
                    }
            });
            connect(edit, &QToolButton::clicked, this, [this, id] {
                for (const EmailTemplate &t : m_state->templates)
                    if (t.id == id) {
                        showEditTemplateDialog(t);
                        break;
                    }
            });
            rowLayout->addWidget(view, 0, Qt::AlignTop);
            rowLayout->addWidget(edit, 0, Qt::AlignTop);
            // Clicks on the name or excerpt choose the template; each filter is a child of its
            // label and is deleted with it.
            for (QWidget *clickable : {static_cast<QWidget *>(name), static_cast<QWidget *>(excerpt)})
                clickable->installEventFilter(new RowClickFilter(clickable, [this, id] { m_state->chooseTemplate(id); }));
            m_templateRows->addWidget(row);
            m_templateRadios.insert(id, radio);
            m_templateRowWidgets.insert(id, row);
        }
    }
    // -1 stands for no choice, also when the chosen template has no id.
    const qint64 chosen = s.selectedTemplate ? s.selectedTemplate->id.value_or(-1) : -1;
    for (auto it = m_templateRadios.cbegin(); it != m_templateRadios.cend(); ++it) {
        const bool selected = chosen == it.key();
        it.value()->setChecked(selected);
        QWidget *row = m_templateRowWidgets.value(it.key());
        // The id selector confines the blue background to the row frame itself, not the widgets
        // inside it.
        row->setStyleSheet(selected ? u"#%1 { background: #E3F2FD; border-radius: 6px; }"_s.arg(row->objectName())
                                    : QString());
    }
}

void GroupKpGenerationScreen::rebuildFirms()
{
    const GroupKpGenerationState &s = *m_state;
    // Only the header and the empty-list swap are handled here; the rows themselves follow through
    // the model's sync.
    m_firmsHeader->setText(u"Всего: "_s + QString::number(s.firms.size()));
    m_noFirms->setVisible(s.firms.isEmpty());
    m_firmList->setVisible(!s.firms.isEmpty());
}

QModelIndex GroupKpGenerationScreen::firmIndex(qint64 firmId) const
{
    const std::optional<int> row = m_firmModel->rowOf(firmId);
    return row ? m_firmModel->index(*row) : QModelIndex();
}

std::optional<Firm> GroupKpGenerationScreen::listedFirm(qint64 firmId) const
{
    // The row is checked against the state's live list, since the id map may lag it until the next
    // sync; a copy of the firm is returned.
    if (const std::optional<int> row = m_firmModel->rowOf(firmId); row && *row < m_state->firms.size())
        return m_state->firms.at(*row);
    return std::nullopt;
}

void GroupKpGenerationScreen::showFirmMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    const qint64 firmId = index.data(GroupFirmListModel::FirmIdRole).toLongLong();
    auto *menu = new QMenu(this);
    menu->setObjectName(u"firmMenu"_s);
    // The menu deletes itself on close; an empty one is deleted directly below, as it is never
    // shown.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (index.data(GroupFirmListModel::ProposalPresentRole).toBool()) {
        connect(menu->addAction(u"Прочитать КП"_s), &QAction::triggered, this, [this, firmId] {
            if (const std::optional<Firm> firm = listedFirm(firmId))
                showKpDialog(*firm);
        });
    }
    if (index.data(GroupFirmListModel::TemplateChosenRole).toBool()) {
        const QVariantList filled = index.data(GroupFirmListModel::VariantsFilledRole).toList();
        // A variant being generated for this firm disables all three entries, not only its slot.
        const bool generating = index.data(GroupFirmListModel::GeneratingSlotRole).toInt() >= 0;
        for (int slot = 0; slot < 3; ++slot) {
            QAction *action = menu->addAction(u"Вариант "_s + QString::number(slot + 1) +
                                              (filled.value(slot).toBool() ? u" — открыть"_s : u" — сгенерировать"_s));
            action->setEnabled(!generating);
            connect(action, &QAction::triggered, this, [this, firmId, slot] { pressVariantChip(firmId, slot); });
        }
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPosition);
}

void GroupKpGenerationScreen::pressVariantChip(qint64 firmId, int slot)
{
    const std::optional<Firm> target = listedFirm(firmId);
    // Nothing happens for a firm no longer listed, with no template chosen, or while any variant
    // of this firm is being generated.
    if (!target || !m_state->selectedTemplate || m_state->generatingVariant.value(firmId).has_value())
        return;
    // A filled slot opens its text; an empty slot starts generating it.
    if (const std::optional<QString> text = m_state->variantText(firmId, slot))
        showVariantDialog(*target, *text, slot);
    else
        generateKpVariant(*target, slot);
}

QCoro::Task<void> GroupKpGenerationScreen::startGeneration()
{
    QPointer<GroupKpGenerationScreen> self(this);
    GroupGenerationRun::Hooks hooks;
    // The hooks keep only a QPointer to the screen, since the run may outlive it; with no screen
    // no start is chosen.
    hooks.chooseStart = [self](int count) -> QCoro::Task<std::optional<int>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->showAllKpGenerationDialog(count);
    };
    hooks.showFirm = [self](qint64 firmId) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->scrollCardIntoView(firmId, 300, 0.0);
    };
    auto run = GroupGenerationRun::run(m_state, hooks);
    // The refresh is queued while the run is already under way, so the bar can switch to its
    // running look before the run ends.
    scheduleRefresh();
    co_await std::move(run);
    if (!self)
        co_return;
    refresh();
    Q_EMIT generationFinished();
}

QCoro::Task<std::optional<int>> GroupKpGenerationScreen::showAllKpGenerationDialog(int firmCount)
{
    QPointer<GroupKpGenerationScreen> self(this);
    QPointer<AllKpGenerationDialog> dialog = new AllKpGenerationDialog(firmCount, this);
    // The dialog must survive its closing so startPosition() can be read; it is deleted later by
    // hand.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await DialogClosed(dialog.data());
    std::optional<int> start;
    // With the screen or the dialog gone, the result stays empty.
    if (self && dialog) {
        start = dialog->startPosition();
        dialog->deleteLater();
    }
    co_return start;
}

QCoro::Task<void> GroupKpGenerationScreen::scrollCardIntoView(qint64 firmId, int durationMs, double topFraction)
{
    QPointer<GroupKpGenerationScreen> self(this);
    // Refreshing first makes the list's visibility and rows current before the row is measured.
    refresh();
    const QModelIndex index = firmIndex(firmId);
    if (!index.isValid() || !m_firmList->isVisible())
        co_return;
    // visualRect is where the row is now, in the viewport; the scroll value moves it by pixels.
    QScrollBar *bar = m_firmList->verticalScrollBar();
    const int viewport = m_firmList->viewport()->height();
    // Example: row top at 900 px, viewport 600 px, fraction 0.1 gives offset 900 - 60 = 840, so
    // the target is the current value plus 840, clamped to the bar's range.
    const int offset = m_firmList->visualRect(index).top() - static_cast<int>(viewport * topFraction);
    const int target = std::clamp(bar->value() + offset, bar->minimum(), bar->maximum());
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    // The animation deletes itself when it stops and is a child of the screen.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Waits the whole animation before the final correction below.
    co_await Delay::wait(std::chrono::milliseconds(durationMs));
    if (!self)
        co_return;
    // The list may have moved under the animation (rows reset): end on the row itself.
    if (const QModelIndex again = firmIndex(firmId); again.isValid())
        m_firmList->scrollTo(again, topFraction > 0 ? QAbstractItemView::EnsureVisible : QAbstractItemView::PositionAtTop);
}

QCoro::Task<void> GroupKpGenerationScreen::scrollToLastGeneratedFirm()
{
    QPointer<GroupKpGenerationScreen> self(this);
    const std::optional<qint64> target = m_state->jumpTarget();
    if (!target) {
        MessageBar::show(this, u"КП ещё не сгенерировано"_s, MessageBar::Kind::Warning);
        co_return;
    }
    // The target becomes the last generated firm and is highlighted for 2.5 s before the 500 ms
    // scroll that leaves it 10% below the top.
    m_state->lastGeneratedFirmId = target;
    m_state->highlightFor(*target, 2500ms);
    refresh();
    co_await scrollCardIntoView(*target, 500, 0.1);
}

QCoro::Task<void> GroupKpGenerationScreen::viewTemplateInBrowser(EmailTemplate emailTemplate)
{
    QPointer<GroupKpGenerationScreen> self(this);
    try {
        // Errors from writing the preview or opening it are caught below; the error bar appears
        // only while the screen still exists.
        const QString path = co_await GroupKpGenerationState::writeTemplatePreview(emailTemplate);
        if (!self)
            co_return;
        const QUrl url = QUrl::fromLocalFile(path);
        if (g_urlOpenerForTesting)
            g_urlOpenerForTesting(url);
        else
            QDesktopServices::openUrl(url);
    } catch (const std::exception &error) {
        Console::print(u"Error opening template in browser: "_s + errorText(error));
        if (self)
            MessageBar::show(this, u"Ошибка при открытии шаблона: "_s + errorText(error), MessageBar::Kind::Error);
    }
    co_return;
}

QCoro::Task<void> GroupKpGenerationScreen::showEditTemplateDialog(EmailTemplate emailTemplate)
{
    QPointer<GroupKpGenerationScreen> self(this);
    QPointer<TemplateEditDialog> dialog = new TemplateEditDialog(u"Редактировать шаблон"_s, u"Сохранить"_s, this);
    dialog->form()->setValues(emailTemplate.name, emailTemplate.subject, emailTemplate.htmlContent);
    // Confirming starts the save; the dialog closes only when the save ends, accepted on success
    // and rejected on failure.
    connect(dialog.data(), &TemplateEditDialog::confirmed, this,
            [this, dialog, emailTemplate] { saveTemplateFromDialog(dialog, emailTemplate); });
    dialog->open();
    co_await DialogClosed(dialog.data());
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<void> GroupKpGenerationScreen::saveTemplateFromDialog(QPointer<TemplateEditDialog> dialog,
                                                                   EmailTemplate emailTemplate)
{
    QPointer<GroupKpGenerationScreen> self(this);
    if (!dialog)
        co_return;
    // The form's values are read before the await, while the dialog surely exists.
    dialog->setBusy(true);
    const QString name = dialog->form()->name();
    const QString subject = dialog->form()->subject();
    const QString html = dialog->form()->htmlContent();
    try {
        co_await m_state->updateTemplate(emailTemplate, name, subject, html);
        if (!self)
            co_return;
        // The dialog may have been closed and deleted during the save, so it is tested again.
        if (dialog)
            dialog->accept();
        MessageBar::show(this, u"Шаблон успешно обновлен"_s, MessageBar::Kind::Success);
    } catch (const std::exception &error) {
        Console::print(u"Ошибка при обновлении шаблона: "_s + errorText(error));
        if (!self)
            co_return;
        if (dialog)
            dialog->reject();
        MessageBar::show(this, u"Ошибка при обновлении шаблона: "_s + errorText(error), MessageBar::Kind::Error);
    }
}

QCoro::Task<void> GroupKpGenerationScreen::showKpDialog(Firm firm)
{
    // Without a proposal only a warning appears and no dialog opens.
    if (!GroupKpGenerationState::hasProposal(firm)) {
        MessageBar::show(this, u"КП еще не сгенерировано"_s, MessageBar::Kind::Warning);
        co_return;
    }
    QPointer<GroupKpGenerationScreen> self(this);
    QPointer<ProposalViewDialog> dialog =
        new ProposalViewDialog(u"Коммерческое предложение для "_s + firm.name, *firm.commercialProposal, false, this);
    dialog->open();
    co_await DialogClosed(dialog.data());
    if (!self || !dialog)
        co_return;
    const ProposalViewDialog::Choice choice = dialog->choice();
    dialog->deleteLater();
    // An empty variant index sends the edited text to the main proposal.
    if (choice == ProposalViewDialog::Choice::EditText)
        showHtmlTextEditor(firm, *firm.commercialProposal, std::nullopt);
}

QCoro::Task<void> GroupKpGenerationScreen::showVariantDialog(Firm firm, QString proposal, std::optional<int> slot)
{
    QPointer<GroupKpGenerationScreen> self(this);
    QString title = u"КП для "_s + firm.name;
    if (slot)
        title += u" (вариант "_s + QString::number(*slot + 1) + u")"_s;
    QPointer<ProposalViewDialog> dialog = new ProposalViewDialog(title, proposal, slot.has_value(), this);
    dialog->open();
    co_await DialogClosed(dialog.data());
    if (!self || !dialog)
        co_return;
    const ProposalViewDialog::Choice choice = dialog->choice();
    dialog->deleteLater();
    // Regeneration is offered only for a variant slot; editing works for both.
    if (choice == ProposalViewDialog::Choice::Regenerate && slot)
        generateKpVariant(firm, *slot);
    else if (choice == ProposalViewDialog::Choice::EditText)
        showHtmlTextEditor(firm, proposal, slot);
}

QCoro::Task<void> GroupKpGenerationScreen::showHtmlTextEditor(Firm firm, QString html, std::optional<int> variantIndex)
{
    QPointer<GroupKpGenerationScreen> self(this);
    // Reading a big proposal as a browser does takes seconds: never on the window's thread.
    const QList<HtmlTextSegments::Segment> segments = co_await QtConcurrent::run(&HtmlTextSegments::find, html);
    if (!self)
        co_return;
    if (segments.isEmpty()) {
        MessageBar::show(this, u"В HTML не найдено текстовых блоков для редактирования"_s, MessageBar::Kind::Warning);
        co_return;
    }
    QPointer<HtmlTextEditorDialog> dialog = new HtmlTextEditorDialog(firm.name, segments, this);
    dialog->open();
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    if (!self || !dialog)
        co_return;
    const QStringList texts = dialog->texts();
    dialog->deleteLater();
    // The texts are read before the dialog is released; any result but Accepted discards them.
    if (result != QDialog::Accepted)
        co_return;
    bool changed = false;
    // writeBack reports whether any text really differed, so an unchanged edit is not saved.
    const QString updated = HtmlTextSegments::writeBack(html, segments, texts, &changed);
    if (!changed) {
        MessageBar::show(this, u"Изменений не внесено"_s, MessageBar::Kind::Unchanged);
        co_return;
    }
    const std::optional<Firm> stored = co_await m_state->saveEditedProposal(firm, updated, variantIndex);
    // An empty result from the save ends the flow without reopening the viewer.
    if (!self || !stored)
        co_return;
    // Reopens the viewer with the stored firm and the new text, so the result can be checked or
    // edited again.
    showVariantDialog(*stored, updated, variantIndex);
}

QCoro::Task<void> GroupKpGenerationScreen::generateKpVariant(Firm firm, int slot)
{
    QPointer<GroupKpGenerationScreen> self(this);
    const std::optional<QString> text = co_await m_state->generateKpVariant(firm, slot);
    // An empty result ends the flow without a dialog.
    if (!self || !text)
        co_return;
    showVariantDialog(firm, *text, slot);
}

} // namespace quillora
