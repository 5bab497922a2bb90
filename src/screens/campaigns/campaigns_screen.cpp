/*
 * Shows the stored campaigns on one of four stacked pages: loading, error, empty, or a scrolling
 * list of cards. The first show starts an asynchronous load of campaigns, templates, SMTP servers
 * and email groups, and rebuild turns that state into a page, with one card per campaign for the
 * list. Runs start through one CampaignRunStarter, and the play and start buttons it may disable
 * are kept in m_startControls, which every rebuild empties and refills. A change in CampaignRuns
 * either rebuilds the cards or only re-enables those buttons, and the add button floats over the
 * bottom-right corner.
 */
#include "screens/campaigns/campaigns_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/campaigns/campaign_creation_dialog.h"
#include "screens/campaigns/campaign_detail_screen.h"
#include "screens/campaigns/campaign_progress_bar.h"
#include "screens/campaigns/campaign_run_starter.h"
#include "screens/campaigns/campaign_screen_parts.h"
#include "screens/common/card.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "services/campaigns/campaign_progress.h"
#include "services/campaigns/campaign_runs.h"
#include "services/campaigns/campaign_sender.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The values double as m_body's page indexes, because the pages are inserted in this order, each
// at its own value.
enum Page { LoadingPage, ErrorPage, EmptyPage, ListPage };

// Empties the card layout. Each widget goes through deleteLater, so its deletion waits for the
// event loop instead of happening inside the call that is rebuilding the list.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once: a card waiting for deletion must not show or take clicks.
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the layout item leaves its widget alone; the widget's own deletion was
        // scheduled above.
        delete item;
    }
}

// The buttons carry only an icon, so the tooltip doubles as the accessible name.
QToolButton *iconButton(const QString &icon, const QColor &color, const QString &toolTip, const QString &objectName)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(Icons::icon(icon, color));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

CampaignsScreen::CampaignsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"campaignsScreen"_s);
    // The DAO members are declared before m_runStarter and are built before this body runs, so the
    // Access handed over here is made from constructed objects.
    m_runStarter = new CampaignRunStarter(
        CampaignSender::Variant::List,
        CampaignSender::Access{m_campaignDao, m_templateDao, m_smtpServerDao, m_emailGroupDao, CampaignOutcomeDao()},
        u"[CampaignsScreen]"_s, this);
    connect(m_runStarter, &CampaignRunStarter::runStateChanged, this, &CampaignsScreen::updateStartControls);
    // Forwards the starter's runEnded as this screen's own signal.
    connect(m_runStarter, &CampaignRunStarter::runEnded, this, &CampaignsScreen::runEnded);

    auto *topBar = new TopBar(u"Email кампании"_s);
    QToolButton *refresh = topBar->addAction(u"refresh"_s, u"Обновить"_s);
    refresh->setObjectName(u"refreshButton"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { refreshCampaigns(); });

    auto *progress = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);

    auto *errorPage = new QLabel(u"Ошибка загрузки данных"_s);
    errorPage->setObjectName(u"loadErrorLabel"_s);
    errorPage->setAlignment(Qt::AlignCenter);

    auto *emptyPage = new QWidget;
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    auto *emptyText = new QLabel(u"Нет кампаний для отображения"_s);
    emptyText->setObjectName(u"emptyLabel"_s);
    // The application style sheet sets every widget's font size, so a font set here would lose.
    emptyText->setStyleSheet(u"font-size: 20px;"_s);
    auto *emptyCreate = new QPushButton(u"Создать первую кампанию"_s);
    emptyCreate->setObjectName(u"emptyCreateButton"_s);
    connect(emptyCreate, &QPushButton::clicked, this, &CampaignsScreen::showAddCampaignDialog);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyCreate, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);

    auto *listContent = new QWidget;
    auto *listLayout = new QVBoxLayout(listContent);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    listLayout->addLayout(m_cards);
    // Room under the last card so the floating button never hides its buttons.
    listLayout->addSpacing(72);
    listLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"campaignList"_s);
    scroll->setAccessibleName(u"Кампании"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(listContent);

    m_body = new QStackedWidget;
    m_body->insertWidget(LoadingPage, loadingPage);
    m_body->insertWidget(ErrorPage, errorPage);
    m_body->insertWidget(EmptyPage, emptyPage);
    m_body->insertWidget(ListPage, scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topBar);
    layout->addWidget(m_body, 1);

    // A child of the screen that is kept out of the layout. It floats over the body, and
    // placeFloatingButton positions it on every resize.
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(u"addCampaignButton"_s);
    m_addButton->setToolTip(u"Создать кампанию"_s);
    m_addButton->setAccessibleName(u"Создать кампанию"_s);
    m_addButton->setIcon(Icons::icon(u"add"_s, Qt::white));
    m_addButton->setIconSize(QSize(28, 28));
    m_addButton->setFixedSize(56, 56);
    m_addButton->setStyleSheet(u"QToolButton#addCampaignButton { background-color: %1; border: none; border-radius: 28px; }"
                               u"QToolButton#addCampaignButton:hover { background-color: #1976D2; }"_s
                                   .arg(Theme::primary().name()));
    connect(m_addButton, &QToolButton::clicked, this, &CampaignsScreen::showAddCampaignDialog);
    connect(&CampaignRuns::instance(), &CampaignRuns::changed, this, &CampaignsScreen::runsChanged);
    placeFloatingButton();
    // m_firstLoad is still NotStarted here, so this shows the loading page until the first show
    // starts the load.
    rebuild();
}

CampaignsScreen::~CampaignsScreen() = default;

bool CampaignsScreen::isRunActive() const { return m_runStarter->isRunActive(); }

void CampaignsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads, and Running stops repeated shows from starting another load.
    // Later loads come only from refreshCampaigns.
    if (m_firstLoad == FirstLoad::NotStarted) {
        m_firstLoad = FirstLoad::Running;
        loadInitialData();
    }
}

void CampaignsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void CampaignsScreen::placeFloatingButton()
{
    // Bottom-right corner with a 24 px margin. For an 800×600 screen the 56 px button goes to x =
    // 800−56−24 = 720, y = 600−56−24 = 520. raise() keeps it above the stacked body.
    m_addButton->move(width() - m_addButton->width() - 24, height() - m_addButton->height() - 24);
    m_addButton->raise();
}

// The DAOs are copied into locals and the screen is watched through a QPointer, because the
// coroutine can outlive the screen. After every await, a deleted screen ends the coroutine before
// any member is touched.
QCoro::Task<void> CampaignsScreen::loadInitialData()
{
    QPointer<CampaignsScreen> self(this);
    CampaignDao campaigns = m_campaignDao;
    EmailTemplateDao templates = m_templateDao;
    SmtpServerDao servers = m_smtpServerDao;
    const EmailGroupDao groups = m_emailGroupDao;
    try {
        QList<Campaign> loadedCampaigns = co_await campaigns.getAllCampaigns();
        if (!self)
            co_return;
        m_campaigns = std::move(loadedCampaigns);
        m_loadFailed = false;
        // During the first load m_firstLoad is still Running, so this keeps the loading page. On a
        // refresh it is Done, and the new cards appear before the other three lists arrive.
        rebuild();
        QList<EmailTemplate> loadedTemplates = co_await templates.getAllTemplates();
        if (!self)
            co_return;
        m_templates = std::move(loadedTemplates);
        QList<SmtpServer> loadedServers = co_await servers.getAllSmtpServers();
        if (!self)
            co_return;
        m_smtpServers = std::move(loadedServers);
        QList<EmailGroup> loadedGroups = co_await groups.getAllEmailGroups();
        if (!self)
            co_return;
        m_emailGroups = std::move(loadedGroups);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Console::print(u"[CampaignsScreen] Error loading data: "_s + errorText(error));
        // A failure at any step shows the error page. Lists that had already loaded keep their new
        // values, and the flag is cleared only after a later campaign load succeeds.
        m_loadFailed = true;
    }
    // Set after both success and failure, so the rebuild below leaves the loading page either way.
    m_firstLoad = FirstLoad::Done;
    rebuild();
}

QCoro::Task<void> CampaignsScreen::refreshCampaigns()
{
    // Reuses the full load without resetting m_firstLoad, so a refresh keeps the current page
    // until the reload rebuilds it. A QCoro task starts running when called, which is why callers
    // that drop the returned task still get the reload.
    auto load = loadInitialData();
    co_await std::move(load);
}

void CampaignsScreen::rebuild()
{
    clearLayout(m_cards);
    // The old buttons are on their way out, so their pointers go too. Only the buttons added below
    // are tracked.
    m_startControls.clear();
    // Checked in this order: loading wins over error, and error wins over an empty list.
    if (m_firstLoad != FirstLoad::Done) {
        m_body->setCurrentIndex(LoadingPage);
        return;
    }
    if (m_loadFailed) {
        m_body->setCurrentIndex(ErrorPage);
        return;
    }
    if (m_campaigns.isEmpty()) {
        m_body->setCurrentIndex(EmptyPage);
        return;
    }
    for (const Campaign &campaign : std::as_const(m_campaigns))
        m_cards->addWidget(buildCampaignItem(campaign));
    m_body->setCurrentIndex(ListPage);
    // Newly built buttons start enabled, so they take the current run state here.
    updateStartControls();
}

QWidget *CampaignsScreen::buildCampaignItem(const Campaign &campaign)
{
    auto *card = new Card;
    // A campaign without an id leaves an invalid QVariant.
    card->setProperty("campaignId", campaign.id ? QVariant(*campaign.id) : QVariant());

    auto *title = CampaignScreenParts::plainLabel(campaign.name, u"campaignName"_s);
    title->setObjectName(u"CardTitle"_s);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(CampaignScreenParts::plainLabel(u"Статус: "_s + campaign.status, u"status"_s));
    texts->addWidget(CampaignScreenParts::plainLabel(u"Шаблон ID: "_s + QString::number(campaign.templateId), u"templateId"_s));
    texts->addWidget(CampaignScreenParts::plainLabel(u"SMTP сервер ID: "_s + QString::number(campaign.smtpServerId), u"smtpServerId"_s));
    if (campaign.emailGroupId)
        texts->addWidget(CampaignScreenParts::plainLabel(u"Группа email: "_s + QString::number(*campaign.emailGroupId), u"emailGroupId"_s));

    QToolButton *view = iconButton(u"visibility"_s, Theme::primary(), u"Просмотр деталей"_s, u"viewButton"_s);
    // The lambdas copy the campaign, so each card acts on the values it was built from, even after
    // m_campaigns is replaced.
    connect(view, &QToolButton::clicked, this, [this, campaign] { viewCampaignDetailsScreen(campaign); });
    QToolButton *play = iconButton(u"play_arrow"_s, Theme::success(), u"Начать рассылку сначала"_s, u"playButton"_s);
    connect(play, &QToolButton::clicked, this, [this, campaign] { m_runStarter->restart(campaign); });
    // Only play and start are tracked and disabled while a run is active. View, edit, delete,
    // pause and stop stay usable.
    m_startControls.append(play);
    QToolButton *edit = iconButton(u"edit"_s, Theme::warning(), u"Редактировать"_s, u"editButton"_s);
    connect(edit, &QToolButton::clicked, this, &CampaignsScreen::showEditCampaignDialog);
    QToolButton *remove = iconButton(u"delete"_s, Theme::error(), u"Удалить"_s, u"deleteButton"_s);
    connect(remove, &QToolButton::clicked, this, [this, campaign] { confirmDeleteCampaign(campaign); });

    auto *header = new QHBoxLayout;
    header->addLayout(texts, 1);
    for (QToolButton *button : {view, play, edit, remove})
        header->addWidget(button, 0, Qt::AlignTop);
    card->bodyLayout()->addLayout(header);

    if (CampaignProgress::showsProgress(campaign)) {
        CampaignProgressBar::addWithLines(card->bodyLayout(), CampaignProgress::forCard(campaign),
                                          CampaignProgress::countsLine(campaign));
    }

    auto *actions = new QHBoxLayout;
    bool anyAction = false;
    // Whether start, or pause and stop, appear is decided by CampaignProgress from the campaign's
    // stored state.
    if (CampaignProgress::offersStart(campaign)) {
        anyAction = true;
        auto *start = new QPushButton(Icons::icon(u"send"_s, Qt::white), u"Начать отправку"_s);
        start->setObjectName(u"startButton"_s);
        connect(start, &QPushButton::clicked, this, [this, campaign] { startCampaign(campaign); });
        m_startControls.append(start);
        actions->addWidget(start);
    }
    if (CampaignProgress::offersPauseAndStop(campaign)) {
        anyAction = true;
        auto *pause = new QPushButton(u"Пауза"_s);
        pause->setObjectName(u"pauseButton"_s);
        connect(pause, &QPushButton::clicked, this, [this, campaign] { pauseCampaign(campaign); });
        auto *stop = new QPushButton(u"Остановить"_s);
        stop->setObjectName(u"stopButton"_s);
        stop->setProperty("danger", true);
        connect(stop, &QPushButton::clicked, this, [this, campaign] { stopCampaign(campaign); });
        actions->addWidget(pause);
        actions->addWidget(stop);
    }
    // Not QLayout::isEmpty(): buttons not yet shown count as hidden there.
    if (anyAction) {
        actions->addStretch(1);
        card->bodyLayout()->addLayout(actions);
    } else {
        // The unused row was never added to the card, so nothing else would delete it.
        delete actions;
    }
    return card;
}

// An in-progress card's buttons depend on the runs, so such a list must be rebuilt. Without one,
// or while the loading or error page shows, only the enabled state needs updating.
void CampaignsScreen::runsChanged()
{
    // Whether an "in_progress" card offers the start or "Пауза"/"Остановить" follows the runs.
    const bool anyInProgress = std::any_of(m_campaigns.cbegin(), m_campaigns.cend(), [](const Campaign &campaign) {
        return CampaignProgress::isInProgress(campaign.status);
    });
    if (anyInProgress && m_firstLoad == FirstLoad::Done && !m_loadFailed)
        rebuild();
    else
        updateStartControls();
}

void CampaignsScreen::updateStartControls()
{
    const bool enabled = !isRunActive();
    // Entries whose button was already deleted are null and are skipped.
    for (const QPointer<QAbstractButton> &control : std::as_const(m_startControls)) {
        if (control)
            control->setEnabled(enabled);
    }
}

void CampaignsScreen::showAddCampaignDialog()
{
    // The dialog gets the lists cached by the last load. These are still empty if that load has
    // not reached them or failed first.
    auto *dialog = new CampaignCreationDialog(m_templates, m_smtpServers, m_emailGroups, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CampaignCreationDialog::campaignCreated, this, [this] { refreshCampaigns(); });
    dialog->open();
}

void CampaignsScreen::startCampaign(const Campaign &campaign)
{
    m_runStarter->start(campaign);
}

void CampaignsScreen::pauseCampaign(const Campaign &campaign)
{
    CampaignScreenParts::showPaused(this, campaign.name);
}

void CampaignsScreen::stopCampaign(const Campaign &campaign)
{
    CampaignScreenParts::showStopped(this, campaign.name);
}

void CampaignsScreen::showEditCampaignDialog()
{
    // Only a notice; nothing about the campaign is passed or changed.
    auto *box = new QMessageBox(this);
    box->setObjectName(u"editCampaignNotice"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(u"Редактировать кампанию"_s);
    box->setTextFormat(Qt::PlainText);
    box->setText(u"Функция редактирования кампании будет реализована позже"_s);
    box->addButton(u"Закрыть"_s, QMessageBox::RejectRole);
    box->open();
}

void CampaignsScreen::confirmDeleteCampaign(const Campaign &campaign)
{
    auto *box = new QMessageBox(this);
    box->setObjectName(u"deleteCampaignConfirm"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(u"Удалить кампанию"_s);
    box->setTextFormat(Qt::PlainText);
    box->setText(u"Вы уверены, что хотите удалить кампанию "_s + CampaignScreenParts::quoted(campaign.name) + u"?"_s);
    QPushButton *cancel = box->addButton(u"Отмена"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"cancelDelete"_s);
    QPushButton *confirm = box->addButton(u"Удалить"_s, QMessageBox::DestructiveRole);
    confirm->setObjectName(u"confirmDelete"_s);
    box->setEscapeButton(cancel);
    // Read now so the handler does not depend on the card. A campaign without an id gives 0.
    const qint64 id = campaign.id.value_or(0);
    // With the screen as context, the handler dies with it. Cancel, Escape or closing the box
    // deletes nothing.
    connect(box, &QDialog::finished, this, [this, box, confirm, id] {
        if (box->clickedButton() == confirm)
            deleteCampaign(id);
    });
    box->open();
}

// A failure shows a message bar and skips the reload. A success reloads the whole list through
// refreshCampaigns.
QCoro::Task<void> CampaignsScreen::deleteCampaign(qint64 id)
{
    QPointer<CampaignsScreen> self(this);
    CampaignDao dao = m_campaignDao;
    try {
        co_await dao.deleteCampaign(id);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Console::print(u"[CampaignsScreen] Error deleting campaign: "_s + errorText(error));
        MessageBar::show(this, u"Ошибка при удалении кампании: "_s + errorText(error), MessageBar::Kind::Error);
        co_return;
    }
    if (!self)
        co_return;
    auto reload = refreshCampaigns();
    co_await std::move(reload);
}

void CampaignsScreen::viewCampaignDetailsScreen(const Campaign &campaign)
{
    // Without a Navigator above this screen, the click does nothing.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new CampaignDetailScreen(campaign));
}

} // namespace quillora
